#include "support/tone_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace rimo::test {
namespace {

// How far an edge may lie from where its tone's grid puts it, in samples.
// Edges are found to a few hundredths of a sample; the periods of two
// successive pitches differ by far more than this within one period.
constexpr double kGridToleranceSamples = 0.25;
// Edges after a boundary from which the next tone's grid is fitted (a tone
// has more than 20), and edges before it that may belong to that tone.
constexpr std::size_t kLookaheadEdges = 16;
constexpr std::size_t kBacktrackEdges = 16;
// A tone's level is the typical magnitude of its samples among those well
// above silence.
constexpr double kAboveSilenceOfPeak = 0.3;

// A tone starts high; one found starting low (after a dropout) is cut from
// the middle of a wave.
enum class EdgeKind { start, startLow, rise, fall, end };

struct Edge {
  double at;  // in samples
  EdgeKind kind;
};

double amplitudeOf(std::span<const float> samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  std::vector<float> loud;
  for (float s : samples)
    if (std::abs(s) > kAboveSilenceOfPeak * peak) loud.push_back(std::abs(s));
  if (loud.empty()) return 0;
  std::nth_element(loud.begin(), loud.begin() + loud.size() / 2, loud.end());
  return loud[loud.size() / 2];
}

// Where the samples pass `level` between sample i - 1 and sample i.
double crossingAt(std::span<const float> s, std::size_t i, double level) {
  const double before = s[i - 1] - level;
  const double after = s[i] - level;
  return static_cast<double>(i - 1) + before / (before - after);
}

// The last zero crossing before sample i, which lies on the far side of zero.
double zeroCrossingBefore(std::span<const float> s, std::size_t i) {
  const bool negative = s[i] < 0;
  std::size_t j = i;
  while (j > 1 && (s[j - 1] < 0) == negative) --j;
  return crossingAt(s, j, 0);
}

// Edges of the square waves: a tone's start (silence to a level), its
// toggles (at the zero crossing between the two levels, where a band-limited
// edge is centred) and its end (a level to silence), each placed where it
// passes half of its height.
std::vector<Edge> findEdges(std::span<const float> s, double amplitude, int quietSamples) {
  const double half = amplitude / 2;
  const double quarter = amplitude / 4;
  std::vector<Edge> edges;
  int level = 0;
  int quiet = 0;
  double leftLevel = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const double x = s[i];
    if (level == 0) {
      if (std::abs(x) <= half) continue;
      level = x > 0 ? 1 : -1;
      quiet = 0;
      leftLevel = crossingAt(s, i, level * half);
      edges.push_back({leftLevel, level > 0 ? EdgeKind::start : EdgeKind::startLow});
    } else if (level * x < -half) {
      leftLevel = zeroCrossingBefore(s, i);
      edges.push_back({leftLevel, level > 0 ? EdgeKind::fall : EdgeKind::rise});
      level = -level;
      quiet = 0;
    } else {
      if (level * s[i - 1] >= half && level * x < half) leftLevel = crossingAt(s, i, level * half);
      quiet = std::abs(x) < quarter ? quiet + 1 : 0;
      if (quiet < quietSamples) continue;
      edges.push_back({leftLevel, EdgeKind::end});
      level = 0;
      quiet = 0;
    }
  }
  if (level != 0) edges.push_back({static_cast<double>(s.size() - 1), EdgeKind::end});
  return edges;
}

// One tone's edges on the grid at = origin + (q / 2) * period + (q % 2) * high,
// where the half-period index q is even for rising edges (0 the start) and
// odd for falling ones; fitted by least squares from running sums.
class ToneGrid {
 public:
  void add(double at, int halfIndex) {
    if (count_ == 0) base_ = at;
    const double basis[3] = {1, static_cast<double>(halfIndex / 2),
                             static_cast<double>(halfIndex % 2)};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) normal_[r][c] += basis[r] * basis[c];
      rhs_[r] += basis[r] * (at - base_);
    }
    ++count_;
    lastHalfIndex_ = halfIndex;
    fitted_ = count_ >= 3 && solve();
  }

  bool fitted() const { return fitted_; }
  int lastHalfIndex() const { return lastHalfIndex_; }
  double predict(int halfIndex) const {
    return base_ + origin_ + (halfIndex / 2) * period_ + (halfIndex % 2) * high_;
  }
  double origin() const { return base_ + origin_; }
  double period() const { return period_; }

 private:
  // Cramer's rule on the 3x3 normal equations.
  bool solve() {
    const double det = determinant(normal_);
    if (std::abs(det) < 1e-9) return false;
    std::array<double, 3> solution{};
    for (int k = 0; k < 3; ++k) {
      auto replaced = normal_;
      for (int r = 0; r < 3; ++r) replaced[r][k] = rhs_[r];
      solution[k] = determinant(replaced) / det;
    }
    origin_ = solution[0];
    period_ = solution[1];
    high_ = solution[2];
    return true;
  }

  static double determinant(const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }

  std::array<std::array<double, 3>, 3> normal_{};
  std::array<double, 3> rhs_{};
  double base_ = 0;
  int count_ = 0;
  int lastHalfIndex_ = 0;
  bool fitted_ = false;
  double origin_ = 0;
  double period_ = 0;
  double high_ = 0;
};

// The half-period index of a tone's first edge: a falling edge (or a low
// start) comes half a period after the hidden rising one.
int firstHalfIndex(const Edge& edge) {
  return edge.kind == EdgeKind::fall || edge.kind == EdgeKind::startLow ? 1 : 0;
}

struct Segment {
  std::size_t firstEdge;  // index into the region's edges
  ToneGrid grid;
  double start;
  std::vector<double> otherStarts;
  bool joinsPrevious;
};

ToneGrid refit(const std::vector<Edge>& edges, std::size_t first, std::size_t end) {
  ToneGrid grid;
  int halfIndex = firstHalfIndex(edges[first]);
  for (std::size_t k = first; k < end; ++k) grid.add(edges[k].at, halfIndex++);
  return grid;
}

// The start of a tone whose first edge is `edge` with half-period index q on
// `grid`: the edge itself when it rises, else the hidden rise before it (the
// wave was already high when the tone began).
double startAt(const Edge& edge, const ToneGrid& grid, int q) {
  return edge.kind == EdgeKind::rise ? edge.at : grid.predict(q - 1);
}

// An edge at `deviating` left the current tone's grid, so it and the edges
// after it belong to the next tone, which began at most a period or so
// before it. The next tone's grid is fitted from those edges alone; each
// earlier edge that also lies on it may equally be the next tone's first.
// The earliest such boundary is taken, the others are kept as alternatives.
Segment splitBefore(const std::vector<Edge>& edges, Segment& current, std::size_t deviating,
                    std::size_t last) {
  const int q0 = 2 * static_cast<int>(kBacktrackEdges) + firstHalfIndex(edges[deviating]);
  ToneGrid grid;
  for (std::size_t k = deviating; k < last && k < deviating + kLookaheadEdges; ++k)
    grid.add(edges[k].at, q0 + static_cast<int>(k - deviating));
  const std::size_t earliest = std::max(
      current.firstEdge + 3, deviating < kBacktrackEdges ? 0 : deviating - kBacktrackEdges);
  std::vector<std::pair<std::size_t, double>> candidates;
  for (std::size_t c = deviating; grid.fitted() && c >= earliest; --c) {
    const int q = q0 - static_cast<int>(deviating - c);
    if (c < deviating && std::abs(edges[c].at - grid.predict(q)) > kGridToleranceSamples) break;
    const double start = startAt(edges[c], grid, q);
    if (start >= edges[c - 1].at - kGridToleranceSamples) candidates.emplace_back(c, start);
    if (c == 0) break;
  }
  if (candidates.empty()) candidates.emplace_back(deviating, edges[deviating].at);
  const auto [begin, start] = candidates.back();
  current.grid = refit(edges, current.firstEdge, begin);
  Segment next{begin, refit(edges, begin, begin + 1), start, {}, true};
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i)
    next.otherStarts.push_back(candidates[i].second);
  return next;
}

// The tones of one sounding stretch, from its start edge to its end edge.
std::vector<Segment> splitRegion(const std::vector<Edge>& edges, std::size_t first,
                                 std::size_t last) {
  std::vector<Segment> segments;
  segments.push_back({first, {}, edges[first].at, {}, false});
  segments.back().grid.add(edges[first].at, firstHalfIndex(edges[first]));
  for (std::size_t k = first + 1; k < last; ++k) {
    Segment& current = segments.back();
    const int halfIndex = current.grid.lastHalfIndex() + 1;
    if (current.grid.fitted() &&
        std::abs(edges[k].at - current.grid.predict(halfIndex)) > kGridToleranceSamples) {
      Segment next = splitBefore(edges, current, k, last);
      k = next.firstEdge;
      segments.push_back(std::move(next));
      continue;
    }
    current.grid.add(edges[k].at, halfIndex);
  }
  return segments;
}

void appendTones(const std::vector<Segment>& segments, double regionEnd, int sampleRateHz,
                 std::vector<FoundTone>& tones) {
  const double perSample = 1.0 / sampleRateHz;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    FoundTone tone;
    tone.startS = segment.start * perSample;
    tone.endS = (i + 1 < segments.size() ? segments[i + 1].start : regionEnd) * perSample;
    tone.frequencyHz = segment.grid.fitted() ? sampleRateHz / segment.grid.period() : 0;
    tone.joinsPrevious = segment.joinsPrevious;
    for (double start : segment.otherStarts) tone.otherStartsS.push_back(start * perSample);
    tones.push_back(std::move(tone));
  }
}

}  // namespace

std::vector<FoundTone> findTones(std::span<const float> samples, int sampleRateHz) {
  const double amplitude = amplitudeOf(samples);
  std::vector<FoundTone> tones;
  if (amplitude == 0 || samples.size() < 2) return tones;
  const int quietSamples = std::max(2, static_cast<int>(std::lround(kShortestGapS * sampleRateHz)));
  const std::vector<Edge> edges = findEdges(samples, amplitude, quietSamples);
  for (std::size_t first = 0; first < edges.size();) {
    std::size_t last = first + 1;
    while (last < edges.size() && edges[last].kind != EdgeKind::end) ++last;
    if (last >= edges.size()) break;
    appendTones(splitRegion(edges, first, last), edges[last].at, sampleRateHz, tones);
    first = last + 1;
  }
  return tones;
}

}  // namespace rimo::test
