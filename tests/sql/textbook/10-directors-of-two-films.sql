-- The directors of at least two films.
-- longest: 1.85 times: the query file renames all four columns in a step of its own, where
-- the textbook gives the second read of Film an alias.
SELECT DISTINCT f1.director
FROM Film f1, Film f2
WHERE f1.director = f2.director AND f1.fid <> f2.fid;
