-- Indexes for find over many PCs, and the views for users who query the
-- store with sqlite3 or psql.

CREATE INDEX pc_latest_run ON pc (latest_run_id);
CREATE INDEX run_device_set ON run (device_set_id);
CREATE INDEX set_device_ids ON set_device (vendor_id, device_id, set_id);
CREATE INDEX set_device_label ON set_device (label_id, set_id, origin);
CREATE INDEX run_disk_label ON run_disk (label_id, run_id);
CREATE INDEX run_app_set ON run (app_set_id);
CREATE INDEX set_app_label ON set_app (label_id, set_id);
CREATE INDEX run_serial ON run (lower(serial));

-- One row per PC with the values of its latest run.
CREATE VIEW pc_latest AS
SELECT pc.name, pc.identity, pc.runs, run.reported_at AS last_inventory, run.cpu, run.mhz,
       run.memory_mb, run.disks, run.cards, run.bios, run.serial, run.program_version,
       run.added_at
FROM pc JOIN run ON run.id = pc.latest_run_id;

-- One row per PCI device per run (the report's lines and the PCI listing's
-- functions; Plug and Play cards have origin 'pnp').
CREATE VIEW pci_device AS
SELECT pc.name AS pc, run.id AS run_id, run.reported_at, device.position, device.origin,
       device.category, label.text AS name, device.vendor_id, device.device_id
FROM set_device device
JOIN run ON run.device_set_id = device.set_id
JOIN pc ON pc.id = run.pc_id
JOIN label ON label.id = device.label_id;

-- One row per drive per run.
CREATE VIEW disk AS
SELECT pc.name AS pc, run.id AS run_id, run.reported_at, disk.position, disk.kind,
       label.text AS model, disk.serial, disk.firmware, disk.size_mb
FROM run_disk disk
JOIN run ON run.id = disk.run_id
JOIN pc ON pc.id = run.pc_id
JOIN label ON label.id = disk.label_id;
