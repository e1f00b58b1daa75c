-- The template database: a fresh database starts with only the configuration
-- table; every other table comes from the upgrade steps of DatabaseHelper.
CREATE TABLE IF NOT EXISTS Config ([Name] TEXT, [Value] TEXT);
