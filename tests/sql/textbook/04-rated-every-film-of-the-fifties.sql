-- The critics who rated every film made before 1960: no such film lacks their rating.
-- longest: 1.75 times: the query file names Rated, a step that only drops a column, which
-- the textbook's division has no need of.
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
