-- The fleet store's tables. Both backends read this file, with the words
-- SQL spells differently put in by the store: ID_KEY (an integer key the
-- database numbers), BYTES (a byte string: BLOB, bytea) and KEYED_ONLY
-- (SQLite's WITHOUT ROWID: a table stored in its primary key's order, with
-- no second copy of the key; nothing on PostgreSQL).

CREATE TABLE schema_version (
  version INTEGER NOT NULL
);

-- One PC. Its name is what the user sees and types; its identities are how
-- the reports that come in find it.
CREATE TABLE pc (
  id ID_KEY,
  name TEXT NOT NULL UNIQUE,
  identity TEXT NOT NULL,        -- how it was first known: name, serial, folder, fingerprint
  created_at TEXT NOT NULL,      -- ISO 8601, UTC
  latest_run_id BIGINT,          -- its newest run in history order
  runs BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE pc_identity (
  kind TEXT NOT NULL,            -- serial, folder, fingerprint
  key TEXT NOT NULL,
  pc_id BIGINT NOT NULL REFERENCES pc (id) ON DELETE CASCADE,
  PRIMARY KEY (kind, key)
) KEYED_ONLY;
CREATE INDEX pc_identity_pc ON pc_identity (pc_id, kind);

-- Names of cards, drives and applications, each kept once.
CREATE TABLE label (
  id ID_KEY,
  text TEXT NOT NULL UNIQUE
);

-- The devices of a run, kept once for every run that lists the same ones
-- (the runs of one PC that kept its cards, a lab of PCs of one model): a
-- set, known by the SHA-256 of its devices in order.
CREATE TABLE device_set (
  id ID_KEY,
  hash TEXT NOT NULL UNIQUE
);

-- The applications of a run, kept once the same way.
CREATE TABLE app_set (
  id ID_KEY,
  hash TEXT NOT NULL UNIQUE
);

-- One report recorded: a run of a PC. Its values are those find and list
-- look at; the report itself is `raw`, zlib-compressed, given back byte for
-- byte.
CREATE TABLE run (
  id ID_KEY,
  pc_id BIGINT NOT NULL REFERENCES pc (id) ON DELETE CASCADE,
  content_hash TEXT NOT NULL UNIQUE,  -- SHA-256 of the report's bytes
  reported_at TEXT NOT NULL,     -- the report's date and time, ISO 8601, '' when unreadable
  reported_text TEXT NOT NULL,   -- as the report wrote them
  added_at TEXT NOT NULL,        -- ISO 8601, UTC
  source TEXT NOT NULL,          -- the file it came from
  program_version TEXT NOT NULL,
  cpu TEXT NOT NULL,
  mhz BIGINT NOT NULL,
  memory_mb BIGINT NOT NULL,
  bios TEXT NOT NULL,            -- the BIOS lines, one after the other
  serial TEXT NOT NULL,          -- board or system serial
  disks BIGINT NOT NULL,
  cards BIGINT NOT NULL,
  raw_size BIGINT NOT NULL,
  raw BYTES NOT NULL,            -- zlib, with the store's dictionary of report text
  pci_listing BYTES,             -- the terse PCI listing of the same PC, zlib; NULL when none
  pci_listing_size BIGINT NOT NULL,
  device_set_id BIGINT NOT NULL REFERENCES device_set (id),
  app_set_id BIGINT NOT NULL REFERENCES app_set (id)
);
CREATE INDEX run_history ON run (pc_id, reported_at, added_at, id);

-- A device of a set: a PCI line of the report, a Plug and Play card, or a
-- function of the PCI listing added with it.
CREATE TABLE set_device (
  set_id BIGINT NOT NULL REFERENCES device_set (id),
  position INTEGER NOT NULL,
  origin TEXT NOT NULL,          -- report, pnp, listing
  category TEXT NOT NULL,        -- communications, video, ...; pnp; the class for a listing
  label_id BIGINT NOT NULL REFERENCES label (id),
  vendor_id TEXT NOT NULL,       -- 4 upper-case hex digits, '' when unknown
  device_id TEXT NOT NULL,
  PRIMARY KEY (set_id, position)
) KEYED_ONLY;

-- A drive of a run: IDE or SCSI.
CREATE TABLE run_disk (
  run_id BIGINT NOT NULL REFERENCES run (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  kind TEXT NOT NULL,            -- ide, scsi, atapi
  label_id BIGINT NOT NULL REFERENCES label (id),  -- the model
  serial TEXT NOT NULL,
  firmware TEXT NOT NULL,
  size_mb BIGINT NOT NULL,
  PRIMARY KEY (run_id, position)
) KEYED_ONLY;

CREATE TABLE set_app (
  set_id BIGINT NOT NULL REFERENCES app_set (id),
  label_id BIGINT NOT NULL REFERENCES label (id),
  PRIMARY KEY (set_id, label_id)
) KEYED_ONLY;
