// The outer half of the passes that pack rows of one A once for several products: who joins a pass, and
// what runs alone. Each precision brings its own pass.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <vector>

#include "blas/gemm/gemm.h"
#include "frame/workspace.h"

namespace vorn::blas {

/// A product of a pass, its rows counted in A, with what the pass keeps for it.
template <Scalar T, class Own>
struct SharingMember {
  Range rows;
  Product<T> whole;
  Own own{};
};

/// What a precision's pass brings:
/// - `Plan`, how a product is cut alone, and `Own`, what the pass keeps for each member;
/// - `tile_rows`: the members' first rows must lie whole tiles of packed A apart;
/// - `plan(whole)`: how a product that may join a pass is cut alone, or nothing if it goes alone;
/// - `agree(plan, plan)`: whether two products so cut can share a pass;
/// - `weight(whole)`, of which a pass may hold `most_weight`;
/// - `run(plan, united, members)`: runs a pass of two members or more, whose rows lie within `united`, or
///   returns false, with nothing done, if there is no memory for it.
template <class Rules, class T>
concept SharingRules = requires(const Rules& r, const Product<T>& p, const typename Rules::Plan& plan,
                                Range united, std::span<SharingMember<T, typename Rules::Own>> members) {
  { r.tile_rows } -> std::convertible_to<Index>;
  { r.most_weight } -> std::convertible_to<Index>;
  { r.plan(p) } -> std::same_as<std::optional<typename Rules::Plan>>;
  { r.agree(plan, plan) } -> std::same_as<bool>;
  { r.weight(p) } -> std::same_as<Index>;
  { r.run(plan, united, members) } -> std::same_as<bool>;
};

/// Runs every product, with the bits that it has alone. Those that follow each other and agree go in
/// passes. A product that agrees with a pass but whose first row does not lie whole tiles from the pass's
/// goes alone, and so does one that cannot join any; one that disagrees, or that the pass has no room for,
/// ends the pass and begins the next. Every member of a pass that finds no memory goes alone. Returns how
/// many products went in passes.
template <Scalar T, class Rules>
requires SharingRules<Rules, T> Index multiply_in_passes(T alpha, Operand<T> a, T beta,
                                                         std::span<const RowsProduct<T>> products,
                                                         const Rules& rules) {
  using Member = SharingMember<T, typename Rules::Own>;
  std::vector<Member> members;
  if (!reserve(members, std::ssize(products))) {
    for (const RowsProduct<T>& p : products) multiply(Product<T>{alpha, a(p.rows, all), p.b, beta, p.c});
    return 0;
  }
  std::optional<typename Rules::Plan> common;
  Index weight = 0, shared = 0;
  auto run = [&] {
    Range united = members.empty() ? Range{} : members.front().rows;
    for (const Member& m : members) united = hull(united, m.rows);
    if (members.size() > 1 && rules.run(*common, united, std::span(members)))
      shared += std::ssize(members);
    else
      for (const Member& m : members) multiply(m.whole);
    members.clear();
    weight = 0;
  };
  for (const RowsProduct<T>& p : products) {
    const Product<T> whole{alpha, a(p.rows, all), p.b, beta, p.c};
    std::optional<typename Rules::Plan> plan = rules.plan(whole);
    bool agrees = plan && !members.empty() && rules.agree(*common, *plan);
    if (!plan || (agrees && (p.rows.first - members.front().rows.first) % rules.tile_rows != 0)) {
      multiply(whole);
      continue;
    }
    if (!agrees || weight + rules.weight(whole) > rules.most_weight) {
      run();
      common = plan;
    }
    members.push_back({p.rows, whole});
    weight += rules.weight(whole);
  }
  run();
  return shared;
}

}  // namespace vorn::blas
