#pragma once
// A small business directory that exists only on this machine, for call tasks: a few trades
// with made-up businesses. Numbers are in the 555-01xx range kept for fiction, and the listing
// pages are under the reserved `.example` domain.

#include <string>
#include <string_view>
#include <vector>

namespace qb::sim::assistant {

struct Business {
  std::string name;
  std::string phone;       // E.164
  std::string source_url;  // the listing page
};

// The trade named in `text` ("plumbers", "an electrician", ...) in its singular form, or "".
std::string trade_in(std::string_view lowered_text);
// Up to `count` businesses of `trade`, always the same ones in the same order.
std::vector<Business> businesses(const std::string& trade, std::size_t count);
// Every trade the directory lists, for the assistant's help text.
std::vector<std::string> trades();

}  // namespace qb::sim::assistant
