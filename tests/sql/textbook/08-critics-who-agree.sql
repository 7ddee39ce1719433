-- Pairs of critics who gave the same film the same stars, each pair once.
SELECT DISTINCT r1.fid, c1.name, c2.name AS "with"
FROM Rating r1, Rating r2, Critic c1, Critic c2
WHERE r1.fid = r2.fid AND r1.stars = r2.stars AND r1.cid < r2.cid
AND c1.cid = r1.cid AND c2.cid = r2.cid;
