#include "net/load_resource.h"

#include "call.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace velmora::net {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::StartsWith;

// Unwraps a success. ADD_FAILURE marks the test as failed without leaving it, so the empty string
// returned here only lets the remaining checks run.
std::string text(const LoadOutcome& outcome) {
  if (auto* failure = std::get_if<Failure>(&outcome)) {
    ADD_FAILURE() << "failed: " << failure->text;
    return {};
  }
  return std::get<std::string>(outcome);
}

// A refused file is the file reader's error, shown here as the system's text or the refusal's key.
std::string failureText(const LoadOutcome& outcome) {
  auto* failure = std::get_if<Failure>(&outcome);
  if (failure && failure->file) {
    const auto& arguments = failure->file->arguments;
    const bool system = failure->file->key == "file.system";
    return arguments.at("path") + ": " + (system ? arguments.at("reason") : failure->file->key);
  }
  if (failure) return failure->text;
  ADD_FAILURE() << "expected a failure, got " << std::get<std::string>(outcome);
  return {};
}

class LoadResourceTest : public TransportPaths {
 protected:
  test_support::TempDir folder;
  HttpClient client{options()};

  // Binary mode keeps NUL bytes and line ends as given. The stream is a temporary, so the file is
  // flushed and closed before the path is returned and load() can read it.
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};
INSTANTIATE_TEST_SUITE_P(Paths, LoadResourceTest, ::testing::Values(false, true), pathName);

TEST_P(LoadResourceTest, FileAddressesAreReadAndDecoded) {
  auto plain = write("service.wsdl", "<definitions/>");
  auto utf16 = write("utf16.xml", std::string("\xFF\xFE<\0a\0/\0>\0", 10));
  auto spaced = write("with space.xml", "<spaced/>");
  EXPECT_EQ(text(load(client, "file://" + plain.string())), "<definitions/>");
  EXPECT_EQ(text(load(client, "file://localhost" + plain.string())), "<definitions/>");
  EXPECT_EQ(text(load(client, "file://" + utf16.string())), "<a/>");
  EXPECT_EQ(text(load(client, "file://" + (folder / "with%20space.xml").string())), "<spaced/>");
}

TEST_P(LoadResourceTest, FileFailuresNameThePathOrTheAddress) {
  auto missing = folder / "missing.wsdl";
  EXPECT_EQ(failureText(load(client, "file://" + missing.string())), missing.string() + ": No such file or directory");
  EXPECT_EQ(failureText(load(client, "file://" + folder.path().string())), folder.path().string() + ": Is a directory");
  EXPECT_EQ(failureText(load(client, "file://fileserver/share/a.wsdl")),
            "Ungültiger Dateipfad: file://fileserver/share/a.wsdl");
  // A device would never end (and a pipe could block): refused before reading.
  EXPECT_EQ(failureText(load(client, "file:///dev/zero")), "/dev/zero: file.notRegular");
}

TEST_P(LoadResourceTest, UnparsableAddressesNameTheParseError) {
  for (const std::string address : {"service.wsdl", "definitions/service.wsdl", ""}) {
    std::string failure = failureText(load(client, address));
    EXPECT_THAT(failure, StartsWith("Ungültige Adresse " + address + ": ")) << address;
    EXPECT_GT(failure.size(), std::string("Ungültige Adresse " + address + ": ").size()) << address;
  }
}

TEST_P(LoadResourceTest, HttpAddressesAnswerWithTheDecodedBodyOrTheStatus) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/latin1") return {200, "", {{"Content-Type", "text/xml; charset=iso-8859-1"}}, "<a>\xE4</a>"};
    if (request.target == "/created") return {201, "", {}, "made"};
    if (request.target == "/broken") return {500, "", {}, "boom"};
    if (request.target == "/moved") return {302, "", {{"Location", "/latin1"}}, ""};
    if (request.target == "/odd") return {599, "", {}, ""};
    return {404, "", {}, "no"};
  });
  EXPECT_EQ(text(load(client, server.url("/latin1"))), "<a>\xC3\xA4</a>");
  EXPECT_EQ(text(load(client, server.url("/moved"))), "<a>\xC3\xA4</a>");
  EXPECT_EQ(text(load(client, server.url("/created"))), "made");
  EXPECT_EQ(failureText(load(client, server.url("/broken"))),
            server.url("/broken") + " lieferte HTTP 500 Internal Server Error");
  EXPECT_EQ(failureText(load(client, server.url("/gone"))), server.url("/gone") + " lieferte HTTP 404 Not Found");
  EXPECT_EQ(failureText(load(client, server.url("/odd"))), server.url("/odd") + " lieferte HTTP 599");
  auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "GET");
}

TEST_P(LoadResourceTest, TransportFailuresAndForeignSchemesAreClassified) {
  std::string closed;
  {
    LoopbackServer gone([](const ServedRequest&) { return ServedResponse{}; });
    closed = gone.url("/x.wsdl");
  }
  EXPECT_THAT(failureText(load(client, closed)), StartsWith("Verbindung fehlgeschlagen: "));
  EXPECT_THAT(failureText(load(client, "ftp://127.0.0.1/x.wsdl")), StartsWith("Ungültiger Request: "));
}

}  // namespace
}  // namespace velmora::net
