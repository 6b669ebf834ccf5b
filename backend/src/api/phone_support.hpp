#pragma once
// Shared by the endpoint files of the phone simulator: its refusals as JSON errors.

#include <functional>

#include "api/services.hpp"
#include "http/errors.hpp"
#include "sim/phone/simulator.hpp"

namespace qb::api {

// Runs `f`, turning the simulator's refusals into HTTP errors.
template <class F>
auto phone_call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const sim::phone::PhoneError& e) {
    throw http::HttpError(e.status, e.code, e.message);
  }
}

}  // namespace qb::api
