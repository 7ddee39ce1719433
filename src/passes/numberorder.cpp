// Comparing numbers written as text, digit by digit, so that no length or precision limits
// the comparison.
#include "passes/numberorder.h"

namespace relquery {

namespace {

bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

// A number cut into its sign and digits, without the zeros that do not change its value.
struct numberparts {
    // Both parts are views into the text given to partsof(), so that text must outlive them.
    bool negative = false;
    std::string_view whole;     // without leading zeros
    std::string_view fraction;  // without trailing zeros

    bool zero() const { return whole.empty() && fraction.empty(); }
};

// Expects text that passes isnumber() and checks nothing itself. "-007.50" gives negative, whole
// "7" and fraction "5"; "0.0" leaves both parts empty, which is what zero() tests.
numberparts partsof(std::string_view text) {
    numberparts parts;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        parts.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t point = text.find('.');
    parts.whole = text.substr(0, point);
    parts.fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (!parts.whole.empty() && parts.whole.front() == '0') parts.whole.remove_prefix(1);
    while (!parts.fraction.empty() && parts.fraction.back() == '0') parts.fraction.remove_suffix(1);
    return parts;
}

// compare() promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
int signof(int order) {
    return (order > 0) - (order < 0);
}

// Compares the sizes of two numbers, whatever their signs.
int comparemagnitudes(const numberparts& a, const numberparts& b) {
    // With leading zeros gone, more whole digits mean a larger number: "100" beats "99", though
    // "9" sorts after "1".
    if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
    if (int order = a.whole.compare(b.whole)) return signof(order);
    // Without trailing zeros, a fraction that another one begins with is the smaller.
    return signof(a.fraction.compare(b.fraction));
}

// Whether a comparison of this kind holds for the given order; any kind but LT, LTE and GT is
// treated as GTE.
bool keeps(nodekind kind, int order) {
    switch (kind) {
        case nodekind::LT:
            return order < 0;
        case nodekind::LTE:
            return order <= 0;
        case nodekind::GT:
            return order > 0;
        default:
            return order >= 0;
    }
}

}  // namespace

bool isnumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::size_t digits = 0, points = 0;
    for (char c : text) {
        if (isdigit(c)) {
            ++digits;
        } else if (c != '.' || ++points > 1) {
            return false;
        }
    }
    // A digit is required, so "", "-" and "." are refused.
    return digits > 0;
}

int comparenumbers(std::string_view a, std::string_view b) {
    numberparts x = partsof(a), y = partsof(b);
    // Zero loses its sign here; otherwise "-0" would come out below "0".
    bool xnegative = x.negative && !x.zero(), ynegative = y.negative && !y.zero();
    if (xnegative != ynegative) return xnegative ? -1 : 1;
    int order = comparemagnitudes(x, y);
    // Between two negatives the larger size is the smaller number: for "-5" and "-3" the sizes
    // give 1, the result is -1.
    return xnegative ? -order : order;
}

std::optional<misordered> findmisordered(const datatable& source, const comparand& first,
                                         const comparand& second, nodekind kind) {
    if (first.constant && second.constant) return std::nullopt;
    // From here on a null pointer means a constant, since a column that is not found returns two
    // lines down.
    const column* a = first.constant ? nullptr : source.find(first.text.text);
    const column* b = second.constant ? nullptr : source.find(second.text.text);
    if ((!first.constant && !a) || (!second.constant && !b)) return std::nullopt;
    if ((!a && !isnumber(first.value)) || (!b && !isnumber(second.value))) return std::nullopt;
    std::size_t rows = source.max();
    for (std::size_t r = 0; r < rows; ++r) {
        std::string_view x = a ? a->get(r) : first.value;
        std::string_view y = b ? b->get(r) : second.value;
        // A cell that is no number skips only its row; constants were checked before the loop.
        if ((a && !isnumber(x)) || (b && !isnumber(y))) continue;
        int textorder = signof(x.compare(y));
        int numberorder = comparenumbers(x, y);
        // Outcomes are compared, not orders. "9" and "10" give text order 1 and number order -1,
        // so LT differs. "1.0" and "1" give 1 and 0: GT differs, GTE keeps both.
        if (keeps(kind, textorder) != keeps(kind, numberorder)) {
            return misordered{x, y, textorder, numberorder};
        }
    }
    return std::nullopt;
}

}  // namespace relquery
