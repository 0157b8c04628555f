// A rows x cols lattice among detected circles: grown from a seed circle
// along two local step vectors that follow perspective from node to node,
// then put in the documented order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

#include "Tarn/ErrorCodes.h"
#include "circle_grid/circle_grid.h"

namespace tarnsim {

namespace {

using markers::Ellipse;

struct Step {
    double x = 0.0, y = 0.0;
    double length() const { return std::hypot(x, y); }
};

// Neighbours considered per circle: the four along the grid, the four
// diagonal ones, and room for stray spots.
constexpr int kNeighbours = 10;
// A step may grow or shrink this much from one node to the next.
constexpr double kStepTolerance = 0.3;

double radius(const Ellipse& e) { return std::sqrt(std::abs(e.a * e.d - e.b * e.c)); }

bool similar_size(const Ellipse& a, const Ellipse& b, double ratio) {
    const double ra = radius(a), rb = radius(b);
    return ra < rb * ratio && rb < ra * ratio;
}

std::vector<std::vector<int>> nearest_neighbours(const std::vector<Ellipse>& circles) {
    const int n = static_cast<int>(circles.size());
    std::vector<std::vector<int>> near(n);
    std::vector<std::pair<double, int>> by_distance;
    for (int i = 0; i < n; ++i) {
        by_distance.clear();
        // Grid neighbours sit a few radii apart; farther circles belong elsewhere.
        const double reach = 12.0 * radius(circles[i]);
        for (int j = 0; j < n; ++j) {
            if (j == i || !similar_size(circles[i], circles[j], 2.0)) continue;
            const double d = std::hypot(circles[j].cx - circles[i].cx, circles[j].cy - circles[i].cy);
            if (d < reach) by_distance.push_back({d, j});
        }
        const std::size_t keep = std::min<std::size_t>(kNeighbours, by_distance.size());
        std::partial_sort(by_distance.begin(), by_distance.begin() + keep, by_distance.end());
        for (std::size_t k = 0; k < keep; ++k) near[i].push_back(by_distance[k].second);
    }
    return near;
}

// The neighbour of `from` nearest to where the step predicts one, if close
// enough and of the same size.
int match(const std::vector<Ellipse>& circles, const std::vector<int>& near, int from, const Step& step) {
    const Ellipse& c = circles[from];
    const double px = c.cx + step.x, py = c.cy + step.y;
    int best = -1;
    double best_distance = kStepTolerance * step.length();
    for (int j : near) {
        const double d = std::hypot(circles[j].cx - px, circles[j].cy - py);
        if (d < best_distance && similar_size(c, circles[j], 1.5)) {
            best = j;
            best_distance = d;
        }
    }
    return best;
}

// The seed's two steps: to its nearest neighbour, and to the nearest one in
// a clearly different direction at a comparable distance. A `symmetric` seed
// also has a neighbour opposite each step, as circles inside a grid do; a
// stray spot next to a circle has none opposite it.
bool seed_steps(const std::vector<Ellipse>& circles, const std::vector<int>& near, int seed, bool symmetric,
                Step& a, Step& b) {
    const Ellipse& s = circles[seed];
    bool have_a = false;
    for (int j : near) {
        const Step c{circles[j].cx - s.cx, circles[j].cy - s.cy};
        if (symmetric && match(circles, near, seed, {-c.x, -c.y}) < 0) continue;
        if (!have_a) {
            a = c;
            have_a = true;
            continue;
        }
        const double sine = std::abs(a.x * c.y - a.y * c.x) / (a.length() * c.length());
        if (sine > 0.5 && c.length() < 2.0 * a.length()) {
            b = c;
            return true;
        }
    }
    return false;
}

struct Node {
    int circle = 0;
    Step along_i, along_j;  // local steps to the next node in +i and +j
};

using Lattice = std::map<std::pair<int, int>, Node>;

Lattice grow(const std::vector<Ellipse>& circles, const std::vector<std::vector<int>>& near, int seed,
             const Step& a, const Step& b) {
    Lattice lattice;
    std::vector<char> used(circles.size(), 0);
    lattice[{0, 0}] = {seed, a, b};
    used[seed] = 1;
    std::deque<std::pair<int, int>> queue{{0, 0}};
    while (!queue.empty()) {
        const auto here = queue.front();
        queue.pop_front();
        const Node node = lattice[here];
        const struct {
            int di, dj;
            Step step;
        } moves[] = {{1, 0, node.along_i},
                     {-1, 0, {-node.along_i.x, -node.along_i.y}},
                     {0, 1, node.along_j},
                     {0, -1, {-node.along_j.x, -node.along_j.y}}};
        for (const auto& move : moves) {
            const std::pair<int, int> there{here.first + move.di, here.second + move.dj};
            if (lattice.count(there)) continue;
            const int found = match(circles, near[node.circle], node.circle, move.step);
            if (found < 0 || used[found]) continue;
            Node next = node;
            next.circle = found;
            // The step just taken is the best guess for the next one the same way.
            const Step taken{(circles[found].cx - circles[node.circle].cx) * (move.di + move.dj),
                             (circles[found].cy - circles[node.circle].cy) * (move.di + move.dj)};
            (move.di != 0 ? next.along_i : next.along_j) = taken;
            lattice[there] = next;
            used[found] = 1;
            queue.push_back(there);
        }
    }
    return lattice;
}

struct Extent {
    int i0 = INT_MAX, i1 = INT_MIN, j0 = INT_MAX, j1 = INT_MIN;
    int width() const { return i1 - i0 + 1; }
    int height() const { return j1 - j0 + 1; }
};

Extent extent_of(const Lattice& lattice) {
    Extent e;
    for (const auto& cell : lattice) {
        e.i0 = std::min(e.i0, cell.first.first);
        e.i1 = std::max(e.i1, cell.first.first);
        e.j0 = std::min(e.j0, cell.first.second);
        e.j1 = std::max(e.j1, cell.first.second);
    }
    return e;
}

// Row by row from the top-left corner (see circle_grid.h).
std::vector<GridCircle> in_order(const std::vector<Ellipse>& circles, const Lattice& lattice, const Extent& e,
                                 int rows, int cols) {
    auto centre = [&](int i, int j) { return circles[lattice.at({i, j}).circle]; };
    const int corners[4][2] = {{e.i0, e.j0}, {e.i1, e.j0}, {e.i0, e.j1}, {e.i1, e.j1}};
    int start = 0;
    for (int k = 1; k < 4; ++k) {
        const Ellipse c = centre(corners[k][0], corners[k][1]), s = centre(corners[start][0], corners[start][1]);
        const double key = c.cx + c.cy, best = s.cx + s.cy;
        if (key < best || (key == best && c.cy < s.cy)) start = k;
    }
    const int i_start = corners[start][0], j_start = corners[start][1];
    const int di = i_start == e.i0 ? 1 : -1, dj = j_start == e.j0 ? 1 : -1;
    bool rows_along_i;
    if (e.width() != e.height()) {
        rows_along_i = e.width() == cols;
    } else {
        // Square: the row direction is the axis closer to the image's +u.
        const Ellipse s = centre(i_start, j_start);
        const Ellipse end_i = centre(i_start + di * (e.width() - 1), j_start);
        const Ellipse end_j = centre(i_start, j_start + dj * (e.height() - 1));
        const double cos_i = (end_i.cx - s.cx) / std::hypot(end_i.cx - s.cx, end_i.cy - s.cy);
        const double cos_j = (end_j.cx - s.cx) / std::hypot(end_j.cx - s.cx, end_j.cy - s.cy);
        rows_along_i = cos_i >= cos_j;
    }
    std::vector<GridCircle> ordered;
    ordered.reserve(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = i_start + di * (rows_along_i ? c : r), j = j_start + dj * (rows_along_i ? r : c);
            ordered.push_back({centre(i, j), r, c});
        }
    return ordered;
}

}  // namespace

Expected<std::vector<GridCircle>> assemble_grid(const std::vector<Ellipse>& circles, int rows, int cols) {
    const long long wanted = static_cast<long long>(rows) * cols;
    if (rows < 2 || cols < 2) return Failure{Tarn::ErrorCode::InvalidArgument, "a grid needs at least 2 rows and 2 columns"};
    const std::vector<std::vector<int>> near = nearest_neighbours(circles);
    std::vector<char> tried(circles.size(), 0);
    std::size_t largest = 0;
    std::string why = "no grid of dark circles found";  // or the largest grid found instead
    // Seeds inside a grid first: their steps are the grid's own.
    for (const bool symmetric : {true, false})
        for (std::size_t seed = 0; seed < circles.size(); ++seed) {
            Step a, b;
            if (tried[seed] || !seed_steps(circles, near[seed], static_cast<int>(seed), symmetric, a, b)) continue;
            const Lattice lattice = grow(circles, near, static_cast<int>(seed), a, b);
            for (const auto& cell : lattice) tried[cell.second.circle] = 1;
            const Extent e = extent_of(lattice);
            const bool full = static_cast<long long>(lattice.size()) == static_cast<long long>(e.width()) * e.height();
            if (full && static_cast<long long>(lattice.size()) == wanted &&
                ((e.width() == cols && e.height() == rows) || (e.width() == rows && e.height() == cols)))
                return in_order(circles, lattice, e, rows, cols);
            if (lattice.size() > largest && lattice.size() > 1) {
                largest = lattice.size();
                // Sides smaller first: the orientation found says nothing to the caller.
                const std::string size = std::to_string(std::min(e.width(), e.height())) + " x " +
                                         std::to_string(std::max(e.width(), e.height()));
                const std::string asked = std::to_string(rows) + " x " + std::to_string(cols);
                why = full ? "found a " + size + " grid of circles, not " + asked
                           : "found " + std::to_string(lattice.size()) + " circles in a " + size +
                                 " grid with gaps, not a full " + asked + " grid";
            }
        }
    return Failure{Tarn::ErrorCode::NotFound, why};
}

}  // namespace tarnsim
