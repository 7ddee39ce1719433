-- The directors of at least two films.
SELECT DISTINCT f1.director
FROM Film f1, Film f2
WHERE f1.director = f2.director AND f1.fid <> f2.fid;
