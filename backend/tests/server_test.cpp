// The socket server in-process, with options the executable does not expose: the memory budget
// of request bodies in flight.

#include "http/server.hpp"

#include <gtest/gtest.h>

#include <future>

#include "wire_support.hpp"

namespace qb::test {
namespace {

TEST(Server, RefusesBodiesPastTheBudgetOfBodiesInFlightUntilOneIsDone) {
  log::set_enabled(false);
  http::ServerOptions options;
  options.max_body_bytes_in_flight = 100 * 1024;
  http::Server server(options);
  auto endpoint = server.listen("127.0.0.1", 0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  auto router = std::make_shared<http::Router>(http::CorsPolicy({}));
  router->post("/hold",
               [&](const http::Request& req) {
                 ++entered;
                 released.wait();
                 return http::Response::json({{"size", req.body.size()}});
               },
               {.max_body = 1024 * 1024});
  server.start(router);
  auto port = endpoint.port();

  const std::string body(60 * 1024, 'x');
  auto first =
      std::async(std::launch::async, [&] { return call(port, bhttp::verb::post, "/hold", body); });
  while (entered.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The first body is still held by its handler: a second does not fit beside it.
  auto busy = call(port, bhttp::verb::post, "/hold", body);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body["code"], "BUSY");
  EXPECT_EQ(busy.raw["Retry-After"], "1");

  release.set_value();
  EXPECT_EQ(first.get().status, 200);
  auto again = call(port, bhttp::verb::post, "/hold", body);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["size"], body.size());
  server.stop();
}

}  // namespace
}  // namespace qb::test
