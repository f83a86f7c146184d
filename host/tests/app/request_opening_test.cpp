/*
 * Checks the early verdict on a connection from the bytes received so far: it carries the token,
 * it cannot carry it, or more bytes are needed. The function is given the whole text received each
 * time and no other state, so each row stands for one moment of an arriving request.
 */
#include "app/request_opening.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

// Has the length of a real comparison: 32 digits, with a slash required before and after them.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

TEST(RequestOpening, OnlyARequestLineThatCannotCarryTheTokenIsAStrangers) {
  const std::string t = kToken;
  std::string wrong_last = t;
  // Differs from the token in the final digit alone, so a comparison that stopped early would
  // accept it.
  wrong_last.back() = 'e';
  const struct {
    const char* name;
    std::string received;
    RequestOpening expected;
  } cases[] = {
      {"the page's request", "GET /" + t + "/home/a.png HTTP/1.1\r\nHost: x\r\n\r\n",
       RequestOpening::Token},
      {"another method with the token (refused later, naming the allowed ones)",
       "OPTIONS /" + t + "/a HTTP/1.1\r\n", RequestOpening::Token},
      {"empty lines before the request line", "\r\n\r\nHEAD /" + t + "/a", RequestOpening::Token},
      {"nothing yet", "", RequestOpening::Undecided},
      {"part of the method", "GE", RequestOpening::Undecided},
      {"the method and its space", "GET ", RequestOpening::Undecided},
      // However it goes on, what has come of the token says nothing about it.
      {"half the token, right so far", "GET /" + t.substr(0, 16), RequestOpening::Undecided},
      {"half the token, wrong so far", "GET /ffff", RequestOpening::Undecided},
      {"the token without its slash", "GET /" + t, RequestOpening::Undecided},
      {"wrong in its last digit", "GET /" + wrong_last + "/a HTTP/1.1\r\n", RequestOpening::Stranger},
      {"an address shorter than the token", "GET /x HTTP/1.1\r\nHo", RequestOpening::Stranger},
      {"no token", "GET /etc/hostname HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", RequestOpening::Stranger},
      {"the token not followed by a slash", "GET /" + t + "x HTTP/1.1", RequestOpening::Stranger},
      {"an absolute address", "GET http://127.0.0.1/" + t + "/a", RequestOpening::Stranger},
      {"no method", " /" + t + "/a", RequestOpening::Stranger},
      {"not HTTP", "\x16\x03\x01\x02\x00", RequestOpening::Stranger},
      {"a method longer than any", std::string(40, 'G'), RequestOpening::Stranger},
  };
  // A wrong digit gives no verdict while the address is still incomplete; a space that ends the
  // address early does, as in "GET /x ".
  for (const auto& c : cases) {
    EXPECT_EQ(look_at_request_opening(c.received, kToken), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovra
