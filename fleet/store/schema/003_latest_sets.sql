-- The device and application sets of each PC's latest run, kept beside the
-- PC, so that find by a PCI ID, a card or an application counts the PCs
-- that hold one now through one index instead of looking at every run that
-- ever held it.

ALTER TABLE pc ADD COLUMN latest_device_set_id BIGINT REFERENCES device_set (id);
ALTER TABLE pc ADD COLUMN latest_app_set_id BIGINT REFERENCES app_set (id);
UPDATE pc SET
  latest_device_set_id = (SELECT run.device_set_id FROM run WHERE run.id = pc.latest_run_id),
  latest_app_set_id = (SELECT run.app_set_id FROM run WHERE run.id = pc.latest_run_id);
CREATE INDEX pc_latest_device_set ON pc (latest_device_set_id);
CREATE INDEX pc_latest_app_set ON pc (latest_app_set_id);
-- Nothing looks up runs by their application set any more; an add no
-- longer writes the index.
DROP INDEX run_app_set;
