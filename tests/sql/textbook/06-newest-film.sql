-- The newest film: no film is newer.
-- longest: 2.3 times: the query file builds the answer from three pieces (Years, Older and
-- their minus), where the textbook needs one NOT EXISTS.
SELECT title, year
FROM Film f1
WHERE NOT EXISTS (
    SELECT *
    FROM Film f2
    WHERE f2.year > f1.year
);
