-- The titles of the films that Ben rated.
SELECT DISTINCT title
FROM Critic c, Rating r, Film f
WHERE c.cid = r.cid AND r.fid = f.fid AND name = 'Ben';
