// Where each piece of a query file's expansion came from: the one-line query is built
// statement by statement, each statement's text a fragment of pieces copied from the file,
// pieces made by a sugar word's expansion, and whole earlier fragments where a statement's
// name is used. The map answers, for any piece of the one-line query, its place in the file
// and the names and expansions it came through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/place.h"

namespace relquery {

class sourcemap {
  public:
    // A piece of the one-line query traced back: its place in the query file, and a note for
    // each statement name it was used through and for the expansion that made it.
    struct traced {
        place where;
        std::vector<diagnostic> notes;
    };

    // Building, one fragment per statement in file order. `path` names the query file in the
    // notes.
    explicit sourcemap(std::string path) : path_(std::move(path)) {}
    void startfragment(std::string_view name);
    // A region over what is put until its close(): a piece of the file at `where`, copied byte
    // for byte when `verbatim`; made by the expansion `madeby` when that is not -1; the whole
    // expansion of the sugar word at node `sugar` of the file when that is not -1.
    void open(const place& where, bool verbatim = false, int madeby = -1, int sugar = -1);
    void close();
    void put(std::string_view text);
    // The whole fragment of an earlier statement, where its name is used at `where`.
    void link(int statement, const place& where);
    // An expansion of a sugar word written at `where`, for the regions it makes.
    int addorigin(std::string_view word, const place& where);
    // The size of the fragment being built.
    std::size_t size() const { return fragments_.back().size; }
    std::size_t size(int statement) const {
        return fragments_[static_cast<std::size_t>(statement)].size;
    }

    // Ends the building: the fragment of `statement` is the query. Gives the one-line query,
    // that fragment's text with the fragments it uses put in place.
    std::string finish(int statement);

    // The piece of the one-line query at byte `offset`, `length` bytes long. Not for two
    // threads at once on one map: it resumes from where the last trace went down.
    traced trace(std::size_t offset, std::size_t length) const;
    // A piece of the one-line query that a statement's name or a sugar word stands for.
    struct span {
        std::size_t offset = 0, length = 0;
        int statement = -1;  // a use of that statement's name
        int sugar = -1;      // the expansion of the sugar word at that node of the file
    };
    // Every use of a name and every sugar word's expansion in the one-line query; of two
    // with the same piece, the outer first.
    std::vector<span> spans() const;

    // A place of the one-line query (line 1) moved to the query file; others stay.
    place mapped(const place& online) const;
    // Moves the places of a diagnostic about the one-line query, and its notes', into the
    // query file, and adds the notes of where its own piece came from.
    void remap(diagnostic& what) const;

  private:
    struct region {
        std::size_t begin = 0, end = 0;  // in its fragment
        int parent = -1;
        int link = -1;    // a statement whose fragment stands here
        int origin = -1;  // the expansion that made it
        int sugar = -1;   // the sugar word it is the whole expansion of
        bool verbatim = false;
        place where;
    };
    // A run of bytes of the fragment's own text, or a whole earlier fragment.
    struct part {
        std::size_t from = 0, size = 0;
        int link = -1;
    };
    struct fragment {
        std::string name;  // the statement's name, for notes
        std::string text;
        std::vector<part> parts;
        std::vector<region> regions;  // in the order they open, so by their start
        std::vector<int> open;
        std::size_t size = 0;
    };
    struct origin {
        std::string word;
        place where;
    };

    // A fragment entered on the way down to a piece: through the use `through` of its name
    // (none for the query's own), its text starting at byte `base` of the one-line query.
    struct level {
        int fragment = -1;
        std::size_t base = 0;
        const region* through = nullptr;
    };
    std::size_t resumefrom(std::size_t offset, std::size_t length) const;

    diagnostic note(std::string message) const;
    std::string position(const place& where) const;

    std::string path_;
    std::vector<fragment> fragments_;
    std::vector<origin> origins_;
    int query_ = -1;
    // The fragments the last trace went down through, the query's first. A trace starts from
    // the deepest of them that holds its piece: the places of a query's steps, traced one
    // after another, lie near each other, and a chain of names as long as the file is not
    // walked again for each of them.
    mutable std::vector<level> descent_;
};

}  // namespace relquery
