#!/bin/sh
# Julian dates of civil dates from sqlite3 (an independent implementation), years 0001..9999.
# Each line: date-time text | julianday() with 8 decimals | date() of that Julian date.
sqlite3 -batch <<'SQL' > julian-sqlite.txt
WITH RECURSIVE y(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM y WHERE n < 9999),
t(s) AS (
  SELECT printf('%04d-%02d-%02d %02d:%02d:%02d.%03d', n, 1 + (n * 7) % 12, 1 + (n * 11) % 28,
                (n * 5) % 24, (n * 13) % 60, (n * 17) % 60, (n * 37) % 1000)
  FROM y WHERE n % 10 = 1 OR n < 30 OR n > 9970
  UNION ALL SELECT printf('%04d-02-29 00:00:00.000', n) FROM y
    WHERE n % 4 = 0 AND (n % 100 <> 0 OR n % 400 = 0) AND n % 40 = 0
  UNION ALL SELECT printf('%04d-12-31 23:59:59.999', n) FROM y WHERE n % 97 = 0 OR n = 9999
)
SELECT s || '|' || printf('%.8f', julianday(s)) || '|' || date(julianday(s)) FROM t;
SQL
