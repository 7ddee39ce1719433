-- Who gave which film five stars.
SELECT DISTINCT name, title
FROM Critic c, Rating r, Film f
WHERE c.cid = r.cid AND r.fid = f.fid AND stars = '5';
