-- The demo hospital database: the tables the desk reads, and the hospital it belongs to.
-- Loaded (with the other demo/*.sql files, in name order) each time scripts/run-demo starts
-- the demo MariaDB, so every demo starts from this state. The demo patients are in
-- patients.sql, which fills the patient table made here.
DROP DATABASE IF EXISTS velmora_demo;
CREATE DATABASE velmora_demo CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE velmora_demo;

CREATE TABLE patient (
  hn    VARCHAR(9)   NOT NULL PRIMARY KEY,
  cid   VARCHAR(13)  NULL,
  pname VARCHAR(25)  NULL,
  fname VARCHAR(100) NULL,
  lname VARCHAR(100) NULL
) ENGINE=InnoDB;

CREATE TABLE opdconfig (
  hospitalcode VARCHAR(5)   NOT NULL PRIMARY KEY,
  hospitalname VARCHAR(150) NULL
) ENGINE=InnoDB;

INSERT INTO opdconfig (hospitalcode, hospitalname) VALUES
  ('10999', 'โรงพยาบาลเวลโมราสาธิต');

-- The desk's login: it only reads. run-demo prints these values for the settings screen.
DROP USER IF EXISTS 'desk'@'%';
CREATE USER 'desk'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('demo-desk');
GRANT SELECT ON velmora_demo.* TO 'desk'@'%';
FLUSH PRIVILEGES;
