// Adapts any digitizer-library operation of the form
//   int32_t op(int32_t handle, P1, P2, ...)
// to one uniform call: integer parameters are fed, in order, from a list of
// 32-bit input values (narrowed to the parameter's width), and pointer
// parameters are out-values whose contents are collected, in order, into a
// list of 32-bit outputs once the operation has succeeded.
#ifndef DIGITIZER_LIBRARYCALL_H
#define DIGITIZER_LIBRARYCALL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

typedef std::vector<uint32_t> LibraryValues;
typedef std::function<int32_t(int32_t handle, const LibraryValues& inputs, LibraryValues& outputs)>
  LibraryCall;

namespace librarycall {

// One parameter of an operation: an input value or an out-value's storage.
template <typename T>
struct Slot
{
  static_assert(std::is_integral<T>::value, "operation parameters are integers or out-pointers");
  T value{};
  void load(const LibraryValues& inputs, std::size_t& next) { value = static_cast<T>(inputs.at(next++)); }
  T argument() { return value; }
  void store(LibraryValues&) const {}
};

template <typename T>
struct Slot<T*>
{
  static_assert(std::is_integral<T>::value, "out-values are integers");
  T value{};
  void load(const LibraryValues&, std::size_t&) {}
  T* argument() { return &value; }
  void store(LibraryValues& outputs) const { outputs.push_back(static_cast<uint32_t>(value)); }
};

template <typename... P, std::size_t... I>
int32_t invoke(int32_t (*operation)(int32_t, P...), int32_t handle,
               [[maybe_unused]] const LibraryValues& inputs,
               [[maybe_unused]] LibraryValues& outputs, std::index_sequence<I...>)
{
  [[maybe_unused]] std::tuple<Slot<P>...> slots;
  [[maybe_unused]] std::size_t next = 0;
  (std::get<I>(slots).load(inputs, next), ...);
  int32_t status = operation(handle, std::get<I>(slots).argument()...);
  if (status == 0) {
    (std::get<I>(slots).store(outputs), ...);
  }
  return status;
}

}

template <typename... P>
LibraryCall libraryCall(int32_t (*operation)(int32_t, P...))
{
  return [operation](int32_t handle, const LibraryValues& inputs, LibraryValues& outputs) {
    return librarycall::invoke(operation, handle, inputs, outputs, std::index_sequence_for<P...>{});
  };
}

#endif
