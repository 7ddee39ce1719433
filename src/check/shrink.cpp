// Delta debugging over rows: halves, quarters and so on of the rows still kept are taken
// away while the results still differ, then single rows until none can go.
#include "check/shrink.h"

#include <utility>
#include <vector>

namespace relquery {

namespace {

struct rowref {
    std::size_t block, row;
};

class shrinker {
  public:
    shrinker(const std::string& reference, const std::string& submission,
             const testdatabase& database, columnmatch match)
        : reference_{"<reference>", reference, false},
          submission_{"<submission>", submission, false},
          database_(database),
          match_(match) {}

    // True when both queries run on the selection and their rows differ there.
    bool differ(const testdatabase::selection& kept) {
        ++runs_;
        std::string tables = database_.render("", kept);
        answer ours = evaluate(reference_, tables, "<tables>");
        if (ours.status != 0) return false;
        answer theirs = evaluate(submission_, tables, "<tables>");
        return judge(ours, theirs, match_).kind == verdictkind::rows;
    }

    // Takes away whole tables while the results still differ without them.
    void dropblocks(testdatabase::selection& kept, bool onlyempty) {
        for (std::size_t b = 0; b < kept.blocks.size(); ++b) {
            if (!kept.blocks[b]) continue;
            if (onlyempty && anyrow(kept, b)) continue;
            kept.blocks[b] = false;
            if (!differ(kept)) kept.blocks[b] = true;
        }
    }

    // One pass over the kept rows in groups of `size`: each group whose removal keeps the
    // results different goes. True when any went.
    bool droprows(testdatabase::selection& kept, std::size_t size) {
        std::vector<rowref> rows = keptrows(kept);
        bool dropped = false;
        for (std::size_t start = 0; start < rows.size(); start += size) {
            std::size_t end = std::min(rows.size(), start + size);
            for (std::size_t i = start; i < end; ++i) setrow(kept, rows[i], false);
            if (differ(kept)) {
                dropped = true;
            } else {
                for (std::size_t i = start; i < end; ++i) setrow(kept, rows[i], true);
            }
        }
        return dropped;
    }

    testdatabase::selection run() {
        testdatabase::selection kept = database_.everything();
        dropblocks(kept, false);
        for (std::size_t size = kept.rowcount() / 2; size > 1; size /= 2) droprows(kept, size);
        // Single rows, until a whole pass takes none away; then tables left empty, after
        // which a row may have become removable again.
        while (true) {
            while (droprows(kept, 1)) {
            }
            std::size_t before = tablecount(kept);
            dropblocks(kept, true);
            if (tablecount(kept) == before) break;
        }
        return kept;
    }

    std::size_t runs() const { return runs_; }

  private:
    static bool anyrow(const testdatabase::selection& kept, std::size_t block) {
        for (bool row : kept.rows[block]) {
            if (row) return true;
        }
        return false;
    }
    static std::size_t tablecount(const testdatabase::selection& kept) {
        std::size_t count = 0;
        for (bool block : kept.blocks) count += block;
        return count;
    }
    static std::vector<rowref> keptrows(const testdatabase::selection& kept) {
        std::vector<rowref> rows;
        for (std::size_t b = 0; b < kept.rows.size(); ++b) {
            if (!kept.blocks[b]) continue;
            for (std::size_t r = 0; r < kept.rows[b].size(); ++r) {
                if (kept.rows[b][r]) rows.push_back({b, r});
            }
        }
        return rows;
    }
    static void setrow(testdatabase::selection& kept, rowref at, bool value) {
        kept.rows[at.block][at.row] = value;
    }

    querysource reference_, submission_;
    const testdatabase& database_;
    columnmatch match_;
    std::size_t runs_ = 0;
};

}  // namespace

std::optional<counterexample> shrink(const std::string& reference, const std::string& submission,
                                     const testdatabase& database, columnmatch match) {
    shrinker cutter(reference, submission, database, match);
    if (!cutter.differ(database.everything())) return std::nullopt;
    counterexample found;
    found.kept = cutter.run();
    found.rows = found.kept.rowcount();
    for (bool block : found.kept.blocks) found.tables += block;
    found.input = database.render(submission, found.kept);
    std::string tables = database.render("", found.kept);
    found.reference = evaluate({"<reference>", reference, false}, tables, "<tables>");
    found.submission = evaluate({"<submission>", submission, false}, tables, "<tables>");
    found.said = judge(found.reference, found.submission, match);
    found.runs = cutter.runs();
    return found;
}

}  // namespace relquery
