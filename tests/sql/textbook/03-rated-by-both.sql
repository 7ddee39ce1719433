-- The films that both Ben and Chloe rated.
SELECT title
FROM Film
WHERE fid IN (
    SELECT fid
    FROM Critic c, Rating r
    WHERE c.cid = r.cid AND name = 'Ben'
    INTERSECT
    SELECT fid
    FROM Critic c, Rating r
    WHERE c.cid = r.cid AND name = 'Chloe'
);
