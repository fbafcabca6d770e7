-- Hospital database used by the integration and GUI tests.
DROP DATABASE IF EXISTS velmora_test;
CREATE DATABASE velmora_test CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE velmora_test;

CREATE TABLE patient (
  hn    VARCHAR(9)   NOT NULL PRIMARY KEY,
  cid   VARCHAR(13)  NULL,
  pname VARCHAR(25)  NULL,
  fname VARCHAR(100) NULL,
  lname VARCHAR(100) NULL
) ENGINE=InnoDB;

INSERT INTO patient (hn, cid, pname, fname, lname) VALUES
  ('000012345', '0012345678901', 'นาย',    'สมชาย',  'ใจดี'),
  ('000012346', '0012345678902', 'นางสาว', 'มาลี',   'ศรีสุข'),
  ('000012347', '0012345678903', 'นาง',    NULL,     'ไม่มีชื่อ'),
  ('000012348', '0012345678904', NULL,     'Aung',   'Min Thu'),
  ('000012349', '0012345678905', 'ด.ช.',   'ก้องภพ', NULL);

CREATE TABLE opdconfig (
  hospitalcode VARCHAR(5)   NOT NULL PRIMARY KEY,
  hospitalname VARCHAR(150) NULL
) ENGINE=InnoDB;

INSERT INTO opdconfig (hospitalcode, hospitalname) VALUES
  ('10670', 'โรงพยาบาลทดสอบเวลโมรา');

-- Logins: a password with Thai letters, and an empty password.
DROP USER IF EXISTS ''@'localhost';
DROP USER IF EXISTS 'velmora'@'%';
DROP USER IF EXISTS 'nopass'@'%';
CREATE USER 'velmora'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('รหัส-ทดสอบ-42');
CREATE USER 'nopass'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('');
GRANT ALL PRIVILEGES ON velmora_test.* TO 'velmora'@'%';
GRANT SELECT ON velmora_test.* TO 'nopass'@'%';
FLUSH PRIVILEGES;
