// Making a STATE ready: a generator's initialiser writes its words, and the trailer names its routine.

#include "frame/checked.h"
#include "frame/errors.h"
#include "rng/generators/generators.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

/// Whether a registration of precision T may record `generate`: the library's own routines of the other
/// precision write numbers of that one.
template <Real T>
bool may_register(Generate<T>* generate) {
  using Other = std::conditional_t<std::is_same_v<T, double>, float, double>;
  return generate != nullptr && !is_library_routine<Other>(reinterpret_cast<std::uintptr_t>(generate));
}

/// Calls `initializer(room)` with the length that the trailer leaves, and records `generate` if it succeeds.
/// A user's routine is also noted as one that a STATE of this length may name. A user's initialiser that is
/// null is refused as argument 1.
template <Real T>
void initialize_with(auto initializer, bool initializer_is_null, Generate<T>* generate, bool users,
                     Index* state, Index& lstate, Index& info) {
  // Without a generate routine of this precision no draw could use the STATE: a user's is refused as
  // argument 2 of the registration, before the initialiser is called.
  info = -first_illegal({{6, lstate >= 1 && lstate <= trailer_length},
                         {1, initializer_is_null},
                         {2, users && !may_register(generate)}});
  if (info != 0) return;
  const Index room = max(lstate, std::numeric_limits<Index>::min() + trailer_length) - trailer_length;
  Index length = room;
  initializer(length);
  // A user's initialiser may answer a length so large that the trailer does not fit after it.
  if (info == 1 && lstate < 1) lstate = (Size(length) + trailer_length).value();
  // A user's initialiser may claim a length that would put the trailer outside the array.
  if (info == 0)
    info = -first_illegal({{6, room < 1 || state[word::length] > room}, {5, state[word::length] < 1}});
  const auto address = reinterpret_cast<std::uintptr_t>(generate);
  if (info == 0 && users && !note_registration<T>(address, state[word::length])) info = -99;
  if (info == 0) record_routine(state, registered_name<T>(address));
}

}  // namespace

template <Real T>
void initialize_built_in(Index genid, Index subid, const Index* seed, Index& lseed, Index* state,
                         Index& lstate, Index& info) {
  auto initializer = [&](Index& room) {
    switch (genid) {
      case congruential::layout.genid: return entry::rngyb0ini(genid, subid, seed, lseed, state, room, info);
      case wichmann_hill::layout.genid: return entry::rngwh0ini(genid, subid, seed, lseed, state, room, info);
      case twister::layout.genid: return entry::rngmt0ini(genid, subid, seed, lseed, state, room, info);
      case mrg32k3a::layout.genid: return mrg32k3a::initialize(seed, lseed, state, room, info);
      case blum_blum_shub::layout.genid:
        return blum_blum_shub::initialize(subid, seed, lseed, state, room, info);
      default: info = -1;
    }
  };
  initialize_with<T>(initializer, false, built_in_routine<T>(genid), false, state, lstate, info);
}
VORN_INSTANTIATE_REAL(initialize_built_in);

namespace body {

template <Real T>
void randinitialize(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
                    Index& info) {
  initialize_built_in<T>(genid, subid, seed, lseed, state, lstate, info);
  if (info <= blum_blum_shub::first_seed_fault) info = -3;
}
VORN_INSTANTIATE_REAL(randinitialize);

}  // namespace body

namespace entry {

template <Real T>
void randinitializeuser(std::string_view name, Initializer* uini, Generate<T>* ugen, Index genid, Index subid,
                        const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info) {
  auto initializer = [&](Index& room) { uini(&genid, &subid, seed, &lseed, state, &room, &info); };
  initialize_with<T>(initializer, uini == nullptr, ugen, true, state, lstate, info);
  if (info < 0) report(is_fortran_name(name) ? "user-supplied RNG init routine" : name, -info);
}
VORN_INSTANTIATE_REAL(randinitializeuser);

}  // namespace entry
}  // namespace vorn::rng
