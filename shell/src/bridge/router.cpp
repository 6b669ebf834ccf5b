#include "bridge/router.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "bridge/acl.hpp"

namespace qb::bridge {
namespace {

// Makes sure every call is answered exactly once: a second answer is dropped, and a handler
// that loses its reply without answering (or throws) still settles the interface's promise.
class ReplyOnce {
 public:
  ReplyOnce(Reply reply, std::string command)
      : reply_(std::move(reply)), command_(std::move(command)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  ~ReplyOnce() {
    if (!done_) send(Outcome::failure("Command " + command_ + " ended without a result"));
  }

  void send(Outcome outcome) noexcept {
    if (done_) return;
    done_ = true;
    if (!reply_) return;
    try {
      reply_(std::move(outcome));
    } catch (...) {
      // The reply belongs to the caller; nothing sensible is left to do with its failure.
    }
  }

 private:
  Reply reply_;
  std::string command_;
  bool done_ = false;
};

}  // namespace

void Router::add(std::string command, Handler handler) {
  handlers_.insert_or_assign(std::move(command), std::move(handler));
}

void Router::dispatch(const Call& call, const Reply& reply) const {
  auto once = std::make_shared<ReplyOnce>(reply, call.command);
  Reply answer = [once](Outcome outcome) { once->send(std::move(outcome)); };

  try {
    auto handler = handlers_.find(call.command);
    switch (acl::check(call.command, call.window)) {
      case acl::Verdict::not_found:
        // A handler registered for a name the table does not know is still never reachable.
        answer(Outcome::failure(handler == handlers_.end()
                                    ? acl::not_found_message(call.command)
                                    : acl::not_allowed_message(call.command)));
        return;
      case acl::Verdict::not_allowed:
        answer(Outcome::failure(acl::not_allowed_message(call.command)));
        return;
      case acl::Verdict::allowed:
        break;
    }
    if (handler == handlers_.end()) {
      answer(Outcome::failure(call.command == acl::kOwnCommand
                                  ? acl::not_found_message(call.command)
                                  : acl::unsupported_message(call.command)));
      return;
    }
    handler->second(call, answer);
  } catch (const std::exception& e) {
    answer(Outcome::failure("Command " + call.command + " failed: " + e.what()));
  } catch (...) {
    answer(Outcome::failure("Command " + call.command + " failed"));
  }
}

}  // namespace qb::bridge
