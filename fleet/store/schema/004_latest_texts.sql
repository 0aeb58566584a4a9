-- The latest run's processor and BIOS lines kept on the PC as labels (their
-- ids), as its devices and applications are kept as sets: find by cpu~ or
-- bios~ matches the few texts a fleet holds once, in label, and then the
-- PCs whose latest run has one of them, on the narrow rows of pc, reading
-- no runs. Every run's texts are labels, as an add makes them from now on
-- (a merge reads them by the text of its runs).

ALTER TABLE pc ADD COLUMN latest_cpu_label_id BIGINT REFERENCES label (id);
ALTER TABLE pc ADD COLUMN latest_bios_label_id BIGINT REFERENCES label (id);
INSERT INTO label (text)
SELECT kept.text FROM (SELECT run.cpu AS text FROM run UNION SELECT run.bios FROM run) kept
WHERE NOT EXISTS (SELECT 1 FROM label WHERE label.text = kept.text);
UPDATE pc SET
  latest_cpu_label_id = (SELECT label.id FROM run JOIN label ON label.text = run.cpu
                         WHERE run.id = pc.latest_run_id),
  latest_bios_label_id = (SELECT label.id FROM run JOIN label ON label.text = run.bios
                          WHERE run.id = pc.latest_run_id);
