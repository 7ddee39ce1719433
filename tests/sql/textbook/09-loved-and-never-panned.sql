-- The films that got five stars from somebody and never fewer than three.
SELECT title
FROM Film f
WHERE fid IN (SELECT fid FROM Rating WHERE stars = '5')
AND NOT EXISTS (
    SELECT *
    FROM Rating r
    WHERE r.fid = f.fid AND stars < '3'
);
