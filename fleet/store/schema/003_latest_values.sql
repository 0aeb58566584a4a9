-- What list and find read of each PC's latest run, kept beside the PC: the
-- run's device and application sets, so that find by a PCI ID, a card or an
-- application counts the PCs that hold one now through one index instead of
-- looking at every run that ever held it; and the values of a PC's line in
-- a list, so that list, and find by memory, MHz, disks or cards, read the
-- small rows of pc, not the runs with their reports. An add writes them
-- with the PC's latest run id, in the same row.

ALTER TABLE pc ADD COLUMN latest_device_set_id BIGINT REFERENCES device_set (id);
ALTER TABLE pc ADD COLUMN latest_app_set_id BIGINT REFERENCES app_set (id);
ALTER TABLE pc ADD COLUMN latest_reported_at TEXT;
ALTER TABLE pc ADD COLUMN latest_reported_text TEXT;
ALTER TABLE pc ADD COLUMN latest_cpu TEXT;
ALTER TABLE pc ADD COLUMN latest_mhz BIGINT;
ALTER TABLE pc ADD COLUMN latest_memory_mb BIGINT;
ALTER TABLE pc ADD COLUMN latest_disks BIGINT;
ALTER TABLE pc ADD COLUMN latest_cards BIGINT;
UPDATE pc SET
  latest_device_set_id = (SELECT run.device_set_id FROM run WHERE run.id = pc.latest_run_id),
  latest_app_set_id = (SELECT run.app_set_id FROM run WHERE run.id = pc.latest_run_id),
  latest_reported_at = (SELECT run.reported_at FROM run WHERE run.id = pc.latest_run_id),
  latest_reported_text = (SELECT run.reported_text FROM run WHERE run.id = pc.latest_run_id),
  latest_cpu = (SELECT run.cpu FROM run WHERE run.id = pc.latest_run_id),
  latest_mhz = (SELECT run.mhz FROM run WHERE run.id = pc.latest_run_id),
  latest_memory_mb = (SELECT run.memory_mb FROM run WHERE run.id = pc.latest_run_id),
  latest_disks = (SELECT run.disks FROM run WHERE run.id = pc.latest_run_id),
  latest_cards = (SELECT run.cards FROM run WHERE run.id = pc.latest_run_id);
CREATE INDEX pc_latest_device_set ON pc (latest_device_set_id);
CREATE INDEX pc_latest_app_set ON pc (latest_app_set_id);
-- Nothing looks up runs by their application set any more; an add no
-- longer writes the index.
DROP INDEX run_app_set;
