// Delta debugging over rows: halves, quarters and so on of the rows still kept are taken
// away while the results still differ, then single rows until none can go.
#include "check/shrink.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "query/querytree.h"
#include "table/datatable.h"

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

    // Tries every set of fewer than `rows` rows, every table kept, smallest sets first; the
    // first on which the results differ goes into `kept`. False when there are more sets than
    // `budget` or when two tables share a name (taking one away shows the other, which sets
    // of rows alone do not try).
    bool provesmallest(testdatabase::selection& kept, std::size_t budget) {
        if (sharednames()) return false;
        // Rows of a table neither query names cannot change a result.
        std::set<std::string> named = tablesnamed(reference_.text);
        named.merge(tablesnamed(submission_.text));
        std::vector<rowref> all;
        for (const rowref& row : keptrows(database_.everything())) {
            if (named.count(names_[row.block])) all.push_back(row);
        }
        std::size_t sets = 0;
        for (std::size_t size = 1; size < kept.rowcount(); ++size) {
            sets += choose(all.size(), size, budget + 1);
            if (sets > budget) return false;
        }
        std::size_t most = kept.rowcount();
        // No set of no rows can differ: every operator gives no rows from tables without.
        for (std::size_t size = 1; size < most; ++size) {
            std::vector<std::size_t> pick(size);
            for (std::size_t i = 0; i < size; ++i) pick[i] = i;
            while (true) {
                testdatabase::selection trial = database_.everything();
                for (auto& rows : trial.rows) rows.assign(rows.size(), false);
                for (std::size_t i : pick) setrow(trial, all[i], true);
                if (differ(trial)) {
                    kept = std::move(trial);
                    dropblocks(kept, true);
                    return true;
                }
                if (!nextpick(pick, all.size())) break;
            }
        }
        return true;
    }

  private:
    // n choose k, or `cap` when it is larger.
    static std::size_t choose(std::size_t n, std::size_t k, std::size_t cap) {
        if (k > n) return 0;
        double count = 1;
        for (std::size_t i = 0; i < k; ++i) {
            count = count * static_cast<double>(n - i) / static_cast<double>(i + 1);
            if (count > static_cast<double>(cap)) return cap;
        }
        return static_cast<std::size_t>(count + 0.5);
    }
    // The next set of positions in lexicographic order; false after the last.
    static bool nextpick(std::vector<std::size_t>& pick, std::size_t n) {
        std::size_t k = pick.size();
        for (std::size_t i = k; i-- > 0;) {
            if (pick[i] < n - k + i) {
                ++pick[i];
                for (std::size_t j = i + 1; j < k; ++j) pick[j] = pick[j - 1] + 1;
                return true;
            }
        }
        return false;
    }
    // The names of the tables a query looks up.
    static std::set<std::string> tablesnamed(const std::string& query) {
        querytree tree(query);
        std::set<std::string> named;
        for (const querynode& node : tree.nodes()) {
            if (node.kind == nodekind::table) named.emplace(tree.text(node.head));
        }
        return named;
    }
    // Reads each table's name as the run does, from its header; true when two tables share
    // one (or a header cannot be read).
    bool sharednames() {
        names_.clear();
        try {
            for (const auto& block : database_.blocks()) {
                names_.push_back(datatable(block.header).tablename());
            }
        } catch (...) {
            return true;
        }
        std::set<std::string> names(names_.begin(), names_.end());
        return names.size() != names_.size();
    }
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
    std::vector<std::string> names_;  // each table's name, in block order
};

}  // namespace

std::optional<counterexample> shrink(const std::string& reference, const std::string& submission,
                                     const testdatabase& database, columnmatch match,
                                     std::size_t proofsets) {
    shrinker cutter(reference, submission, database, match);
    if (!cutter.differ(database.everything())) return std::nullopt;
    counterexample found;
    found.kept = cutter.run();
    found.smallest = cutter.provesmallest(found.kept, proofsets);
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
