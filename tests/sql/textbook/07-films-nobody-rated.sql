-- The films that nobody rated.
SELECT title
FROM Film f
WHERE NOT EXISTS (
    SELECT *
    FROM Rating r
    WHERE r.fid = f.fid
);
