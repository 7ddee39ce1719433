-- The newest film: no film is newer.
SELECT title, year
FROM Film f1
WHERE NOT EXISTS (
    SELECT *
    FROM Film f2
    WHERE f2.year > f1.year
);
