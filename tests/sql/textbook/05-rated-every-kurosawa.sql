-- The critics who rated every film by Kurosawa: no such film lacks their rating.
SELECT name
FROM Critic c
WHERE NOT EXISTS (
    SELECT *
    FROM Film f
    WHERE director = 'Kurosawa'
    AND NOT EXISTS (
        SELECT *
        FROM Rating r
        WHERE r.cid = c.cid AND r.fid = f.fid
    )
);
