-- The critics who rated every film made before 1960: no such film lacks their rating.
SELECT name
FROM Critic c
WHERE NOT EXISTS (
    SELECT *
    FROM Film f
    WHERE year < '1960'
    AND NOT EXISTS (
        SELECT *
        FROM Rating r
        WHERE r.cid = c.cid AND r.fid = f.fid
    )
);
