// The number of marked items in a sample drawn without replacement.

#include <algorithm>
#include <optional>
#include <span>

#include "rng/discrete/hypergeometric.h"

#include "rng/discrete/rejection.h"
#include "rng/discrete/table.h"
#include "rng/discrete/walk.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

/// Gauss-Legendre rules on [-1, 1]: their nodes in (0, 1), each standing for itself and its mirror image,
/// with their weights.
constexpr std::pair<double, double> two_points[] = {{0.577350269189625764509, 1}},
                                    four_points[] = {{0.861136311594052575224, 0.347854845137453857373},
                                                     {0.339981043584856264803, 0.652145154862546142627}},
                                    eight_points[] = {{0.960289856497536231684, 0.101228536290376259153},
                                                      {0.796666477413626739592, 0.222381034453374470544},
                                                      {0.525532409916328985818, 0.313706645877887287338},
                                                      {0.183434642495649804939, 0.362683783378361982965}},
                                    sixteen_points[] = {{0.989400934991649932596, 0.0271524594117540948518},
                                                        {0.944575023073232576078, 0.0622535239386478928628},
                                                        {0.86563120238783174388, 0.0951585116824927848099},
                                                        {0.755404408355003033895, 0.124628971255533872052},
                                                        {0.617876244402643748447, 0.149595988816576732082},
                                                        {0.458016777657227386342, 0.169156519395002538189},
                                                        {0.28160355077925891323, 0.182603415044923588867},
                                                        {0.0950125098376374401853, 0.189450610455068496285}};

/// A rule of n points errs by about (2d)^-2n of the integral of a function whose nearest singularity lies d
/// half-widths from the interval's centre. Each serves from the distance at which that falls well below
/// 2^-53.
constexpr struct {
  double distance;
  std::span<const std::pair<double, double>> nodes;
} rules[] = {{0x1p14, two_points}, {128, four_points}, {12, eight_points}, {-HUGE_VAL, sixteen_points}};

}  // namespace

/// ln p is the sum of f(i) = ln(1 - b/(l - i)) over i from 0 to a - 1. Euler-Maclaurin's formula at the
/// midpoints gives it as the integral of f over [-1/2, a - 1/2], here by the fewest points of the rules above
/// for the distance of f's nearest singularity, at l - b, and at each end of that interval B_2k(1/2)/(2k)!
/// times the derivative f^(2k-1), the top's less the bottom's: at y = l - x and z = y - b, f' is -b/(y·z),
/// f^(3) is 2·(y^-3 - z^-3) and f^(5) is 24·(y^-5 - z^-5). Where a walk starts from the end with more than 64
/// factors, that singularity lies 2.6 half-widths or more from the centre, so the rule's error and the
/// formula's next term stay below 2^-53 of ln p. Each f takes four roundings, and its terms all have one
/// sign, so ln p is out by about four roundings of itself, and p by |ln p| times that, with one more rounding
/// of e^x.
double chance_of_disjoint(Index population, Index one, Index other) {
  auto [fewer, more] = std::minmax(one, other);
  if (fewer <= longest_product) {
    double p = 1;
    for (Index x = population - fewer; x < population; ++x) p = p * double(x + 1 - more) / double(x + 1);
    return p;
  }
  double l = double(population), b = double(more), centre = double(fewer - 1) / 2, half = double(fewer) / 2;
  auto f = [&](double x) { return std::log1p(-b / (l - x)); };
  double distance = (double(population - more) - centre) / half, integral = 0;
  for (auto [node, weight] :
       std::ranges::find_if(rules, [&](auto rule) { return distance >= rule.distance; })->nodes)
    integral += weight * (f(centre - half * node) + f(centre + half * node));
  auto ends = [b](double y, double z) {
    double ry = 1 / y, rz = 1 / z, y3 = ry * ry * ry, z3 = rz * rz * rz;
    return b / (24 * y * z) + 7.0 / 2880 * (y3 - z3) - 31.0 / 40320 * (y3 * ry * ry - z3 * rz * rz);
  };
  double top = ends(double(population - fewer) + 0.5, double(population - fewer - more) + 0.5);
  double bottom = ends(l + 0.5, double(population - more) + 0.5);
  return std::exp(half * integral + top - bottom);
}

namespace {

struct Urn {
  Index population, sample, marked;

  /// The first of the three that is illegal, counted from 1, or 0. With a sample of nothing or of everything,
  /// `marked` is examined only if the population is empty.
  Index illegal() const {
    bool marked_matters = population == 0 || (sample > 0 && sample < population);
    return first_illegal({{1, population < 0},
                          {2, sample < 0 || sample > population},
                          {3, marked_matters && (marked < 0 || marked > population)}});
  }

  std::optional<Index> certain_outcome() const {
    if (sample == 0 || marked == 0) return 0;
    if (sample == population) return marked;
    if (marked == population) return sample;
    return {};
  }

  /// The law's standard deviation, where no outcome is certain.
  double deviation() const {
    double l = double(population), mean = double(sample) * double(marked) / l;
    return std::sqrt(double(population - sample) * double(population - marked) * mean / ((l - 1) * l));
  }
};

/// Above this the integers no longer all have a double of their own.
constexpr Index exact_in_doubles = Index{1} << 53;

class Hypergeometric {
 public:
  explicit Hypergeometric(Urn urn) : urn_(urn), neither_(urn.population - urn.sample - urn.marked) {
    auto [population, sample, marked] = urn;
    Index unsampled = population - sample, unmarked = population - marked;
    Index least = max(0, -neither_), most = min(sample, marked);
    double l = double(population), mean = double(sample) * double(marked) / l;
    double reach = window_deviations * std::sqrt(double(unsampled) * double(unmarked) * mean / ((l - 1) * l));
    bool skews_down = (sample < unsampled && marked > unmarked) || (sample > unsampled && marked < unmarked);
    double shift = skews_down ? window_shift : 0;
    Index low = clipped(mean - reach - shift, least, most);
    Index high = clipped(window_margin + reach + mean - shift, least, most);
    Index whole = Index(std::trunc(mean));
    double excess = mean - std::trunc(mean);
    if (population > exact_in_doubles) {
      // The counts and the mean lie beyond the integers of a double: the window is placed from the integer
      // part of the mean and its fraction, each exact.
      auto product = static_cast<__int128>(sample) * marked;
      whole = Index(product / population);
      excess = double(Index(product % population)) / l;
      auto at = [&](double offset) {
        double step = std::floor(excess + offset);
        if (step >= double(most - whole)) return most;
        return step <= double(least - whole) ? least : whole + Index(step);
      };
      low = at(-reach - shift);
      high = at(window_margin + reach - shift);
    }

    if (!skews_down && low == least) {
      double p = least == 0 ? chance_of_disjoint(population, sample, marked)
                            : chance_of_disjoint(population, unsampled, unmarked);
      window = {low, high, Origin::bottom, low, p};
    } else if (skews_down && high == most) {
      double p = most == sample ? chance_of_disjoint(population, sample, unmarked)
                                : chance_of_disjoint(population, unsampled, marked);
      window = {low, high, Origin::top, high, p};
    } else {
      window = {low, high, Origin::middle, whole, central_probability(whole, excess)};
    }
  }

  double above(double p, Index k) const {
    return scaled(p, urn_.marked - k, urn_.sample - k) / (double(neither_ + k + 1) * double(k + 1));
  }
  double below(double p, Index k) const {
    return scaled(p, k, neither_ + k) / (double(urn_.marked + 1 - k) * double(urn_.sample + 1 - k));
  }

  Window window;

 private:
  /// p·a·b. A walk from an end takes the smaller factor first.
  double scaled(double p, Index a, Index b) const {
    if (window.origin != Origin::middle && b < a) std::swap(a, b);
    return p * double(a) * double(b);
  }

  /// Of `whole`, the integer part of the mean, whose fraction is `excess`, by Stirling's formula for the nine
  /// factorials of the two-by-two table. Margins and cells are counted in integers.
  double central_probability(Index whole, double excess) const {
    auto [population, sample, marked] = urn_;
    double l = double(population), s = double(sample), m = double(marked), both = double(whole);
    double correction = -stirling_correction(l, 3), spread = 1 / (two_pi * l), log_powers = 0;
    for (double margin : {s, m, double(population - sample), double(population - marked)}) {
      correction += stirling_correction(margin, 4);
      spread *= margin;
    }
    // Each cell's count, and by how much its expectation exceeds it.
    std::pair<double, double> cells[] = {{both, excess},
                                         {double(sample - whole), -excess},
                                         {double(marked - whole), -excess},
                                         {double(neither_ + whole), excess}};
    for (auto [count, shortfall] : cells) {
      correction -= stirling_correction(count, 5);
      spread /= count;
      log_powers += log_of_power(shortfall, count);
    }
    return std::sqrt(spread) * exp_series(correction, 6) * std::exp(log_powers);
  }

  Urn urn_;
  Index neither_;  ///< items neither sampled nor marked, less those that are both
};

/// The ratio of uniforms under a hat of the shape of a table mountain, centred half a value above the mean,
/// for a law too wide for the walk. A candidate v/u is accepted if u² is at most its probability over that of
/// the mode, and rejected outside the walk's window. Every count and the mean are handled as an integer part
/// and an offset from it, so that the test keeps its accuracy in the largest populations.
class HypergeometricRejection {
 public:
  HypergeometricRejection(Urn urn, double deviation, const Window& window)
      : urn_(urn), neither_(urn.population - urn.sample - urn.marked), window_(window) {
    auto product = static_cast<__int128>(urn.sample) * urn.marked;
    whole_ = Index(product / urn.population);
    excess_ = double(Index(product % urn.population)) / double(urn.population);
    // The width that makes the hat cover the law: 2·sqrt(2/e) times a deviation, and 3 - 2·sqrt(3/e).
    constexpr double per_deviation = 1.7155277699214135, beyond = 0.8989161620588988;
    width_ = per_deviation * std::sqrt(deviation * deviation + 0.5) + beyond;
    auto mode = (static_cast<__int128>(urn.sample) + 1) * (static_cast<__int128>(urn.marked) + 1) /
                (static_cast<__int128>(urn.population) + 2);
    log_mode_ = log_probability(Index(mode));
  }

  /// From v - 1/2 and u.
  std::optional<Index> operator()(double v, double u) const {
    double offset = std::floor(excess_ + 0.5 + width_ * v / u);
    if (!(offset >= double(window_.low - whole_) && offset <= double(window_.high - whole_)))
      return std::nullopt;
    Index k = whole_ + Index(offset);
    double t = log_probability(k) - log_mode_;
    // 2 ln u lies between u - 1/u and u·(4 - u) - 3.
    if (u * (4 - u) - 3 <= t) return k;
    if (u * (u - t) >= 1 || 2 * std::log(u) > t) return std::nullopt;
    return k;
  }

 private:
  /// ln of the probability of k, less what is the same for every k, by Stirling's formula for the factorials
  /// of the four cells of the two-by-two table. Each cell exceeds its expectation by ±(k - mean).
  double log_probability(Index k) const {
    double excess = double(k - whole_) - excess_, sum = 0;
    std::pair<Index, double> cells[] = {
        {k, excess}, {urn_.sample - k, -excess}, {urn_.marked - k, -excess}, {neither_ + k, excess}};
    for (auto [count, over] : cells) {
      double n = double(count);
      sum += n * log1p_less(-over / n) - 0.5 * std::log(n) - stirling_correction(n, 3);
    }
    return sum;
  }

  Urn urn_;
  Index neither_;
  Window window_;
  Index whole_ = 0;
  double excess_ = 0, width_ = 0, log_mode_ = 0;
};

}  // namespace

namespace body {

template <Real T>
void randhypergeometric(Index n, Index npop, Index nsample, Index nmarked, Index* state, Index* x,
                        Index& info) {
  Urn urn{npop, nsample, nmarked};
  if (!variates_wanted(n, {{1 + urn.illegal(), urn.illegal() != 0}}, info)) return;
  if (auto value = urn.certain_outcome()) {
    fill_elements(x, n, *value);
  } else if (double deviation = urn.deviation(); deviation > widest_walk) {
    if (!sample_by_transformed_rejection(Source<T>(state), std::span(x, n),
                                         HypergeometricRejection(urn, deviation, Hypergeometric(urn).window)))
      info = -5;
  } else if (!sample_by_walking(
                 Source<T>(state), std::span(x, n), [=] { return Hypergeometric(urn); }, npop, nsample,
                 nmarked)) {
    info = -5;
  }
}
VORN_INSTANTIATE_REAL(randhypergeometric);

template <Real T>
void randhypergeometricreference(Index npop, Index nsample, Index nmarked, T* ref, Index& lref, Index& info) {
  Urn urn{npop, nsample, nmarked};
  info = -urn.illegal();
  if (info != 0) return;
  Header header{Marker::hypergeometric, {encoded(npop), encoded(nsample), double(nmarked) + 0.5}};
  if (auto value = urn.certain_outcome()) return tabulate_certainty(*value, header, ref, {lref, 5}, info);
  // The unsampled and the unmarked are counted in integers: beyond 2^53 items their doubles' difference may
  // be 0.
  double l = double(npop), s = double(nsample), m = double(nmarked);
  double unsampled = double(npop - nsample), unmarked = double(npop - nmarked);
  Index advised = 20 * Index(std::sqrt(s * m * unmarked * unsampled / (l * l * l))) + 28;
  tabulate(Hypergeometric(urn), header, advised, ref, {lref, 5}, info);
}
VORN_INSTANTIATE_REAL(randhypergeometricreference);

}  // namespace body
}  // namespace vorn::rng
