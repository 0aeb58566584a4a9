-- The latest run's processor and BIOS lines kept on the PC as labels (their
-- ids), as its devices and applications are kept as sets: find by cpu~ or
-- bios~ matches the few texts a fleet holds once, in label, and then the
-- PCs whose latest run has one of them, on the narrow rows of pc, reading
-- no runs.

ALTER TABLE pc ADD COLUMN latest_cpu_label_id BIGINT REFERENCES label (id);
ALTER TABLE pc ADD COLUMN latest_bios_label_id BIGINT REFERENCES label (id);
INSERT INTO label (text)
SELECT kept.text FROM (SELECT run.cpu AS text FROM pc JOIN run ON run.id = pc.latest_run_id
                       UNION SELECT run.bios FROM pc JOIN run ON run.id = pc.latest_run_id) kept
WHERE NOT EXISTS (SELECT 1 FROM label WHERE label.text = kept.text);
UPDATE pc SET
  latest_cpu_label_id = (SELECT label.id FROM run JOIN label ON label.text = run.cpu
                         WHERE run.id = pc.latest_run_id),
  latest_bios_label_id = (SELECT label.id FROM run JOIN label ON label.text = run.bios
                          WHERE run.id = pc.latest_run_id);

-- The models of the drives of each PC's latest run, one row each: find by
-- disk~ counts the PCs that hold one now through this table's key, where
-- the index of every run's drives by model and that of the PCs by their
-- latest run went before; an add no longer writes those two indexes.
CREATE TABLE pc_disk_model (
  label_id BIGINT NOT NULL REFERENCES label (id),
  pc_id BIGINT NOT NULL REFERENCES pc (id) ON DELETE CASCADE,
  PRIMARY KEY (label_id, pc_id)
) KEYED_ONLY;
INSERT INTO pc_disk_model (label_id, pc_id)
SELECT DISTINCT disk.label_id, pc.id FROM pc JOIN run_disk disk ON disk.run_id = pc.latest_run_id;
DROP INDEX run_disk_label;
DROP INDEX pc_latest_run;

-- The serial of each PC's latest run, in lower case, one row each: find by
-- serial= looks it up by this table's key and serial~ reads these short
-- rows, not the runs; the index of every run's serial goes.
CREATE TABLE pc_serial (
  serial TEXT NOT NULL,          -- lower(run.serial)
  pc_id BIGINT NOT NULL REFERENCES pc (id) ON DELETE CASCADE,
  PRIMARY KEY (serial, pc_id)
) KEYED_ONLY;
INSERT INTO pc_serial (serial, pc_id)
SELECT lower(run.serial), pc.id FROM pc JOIN run ON run.id = pc.latest_run_id;
DROP INDEX run_serial;
