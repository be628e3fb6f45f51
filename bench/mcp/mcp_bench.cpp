// Reading tools over the RPC endpoint, on one kept-alive connection and on 8
// in parallel, beside a bare echo handler of the same loopback server in the
// same run, and the same read and audit row straight on the database:
// calls per second and the p50 / p99 latency of each.
//   mcp_bench [calls per connection, default 5000] [only: the lines whose "name connections" starts so]
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib.h"
#include "database/db.h"
#include "shared/loopback_server.h"
#include "mcp/dispatch.h"
#include "services/mcp_host/endpoint.h"
#include "services/mcp_host/rpc.h"

namespace {

using Clock = std::chrono::steady_clock;

class Quiet : public scrivane::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

struct Figures {
  double calls_per_s = 0, p50_us = 0, p99_us = 0;
  int errors = 0;
};

// The figures of calls that took `latencies` (µs) in `seconds` in all.
Figures figures_of(std::vector<double> latencies, double seconds, int errors) {
  std::sort(latencies.begin(), latencies.end());
  Figures f;
  f.calls_per_s = static_cast<double>(latencies.size()) / seconds;
  f.p50_us = latencies[latencies.size() / 2];
  f.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  f.errors = errors;
  return f;
}

// `calls` runs of `call`, one after another; each answers its errors.
template <class Call>
Figures time_calls(int calls, Call call) {
  std::vector<double> latencies;
  latencies.reserve(calls);
  int errors = 0;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    errors += call();
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return figures_of(std::move(latencies), seconds, errors);
}

Figures run(int port, const std::string& path, const httplib::Headers& headers, const std::string& body,
            int connections, int calls) {
  std::vector<std::vector<double>> latencies(connections);
  std::vector<int> errors(connections);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // head and body of a request go out without waiting for an ack
      latencies[c].reserve(calls);
      for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        auto res = client.Post(path, headers, body, "application/json");
        latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!res || res->status != 200) ++errors[c];
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  int failed = 0;
  for (int c = 0; c < connections; ++c) {
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
    failed += errors[c];
  }
  return figures_of(std::move(all), seconds, failed);
}

// The same work done bare on a connection of the same database file: the
// chapter's read, and that read with the audit row committed alone as the
// endpoint commits it (into the log, without waiting for the disk), the floor
// of a call that answers after its row is committed.
Figures run_bare(const std::string& db_path, bool commit, int calls) {
  auto conn = scrivane::db::Connection::open(db_path).value();
  (void)conn.exec("PRAGMA synchronous = NORMAL");
  return time_calls(calls, [&] {
    int errors = 0;
    auto row = conn.query_opt<std::string>(
        "SELECT content FROM chapter WHERE id = ?1", [](scrivane::db::Statement& s) { return s.read_text(0); }, 1);
    if (!row || !*row) ++errors;
    if (commit && !conn.execute("INSERT INTO mcp_audit (source, tool, args, ok, kind) VALUES (?1, ?2, ?3, 1, NULL)",
                                "bench", "get_chapter", R"({"id":1})"))
      ++errors;
    return errors;
  });
}

// The endpoint's handler of a read body in process, without HTTP: where a
// call's time goes besides the server.
Figures run_handler(const scrivane::mcp_host::McpHost& host, const std::string& token, const std::string& body,
                    int calls) {
  scrivane::db::ReadPool reads(host.db(), 16);
  scrivane::mcp_host::McpHost with_reads = host;
  with_reads.reads = &reads;
  const std::optional<std::string> auth = "Bearer " + token;
  return time_calls(calls, [&] {
    const auto& tools = scrivane::mcp::mcp_tools();
    auto req = scrivane::mcp_host::read_rpc_request("application/json", body, tools.longest_name);
    return !req || scrivane::mcp_host::handle_mcp_rpc(tools, with_reads, token, auth, *req).status != 200 ? 1 : 0;
  });
}

void print(const char* what, int connections, const Figures& f) {
  std::printf("%-24s %2d conn  %9.0f calls/s  p50 %7.1f us  p99 %7.1f us  errors %d\n", what, connections,
              f.calls_per_s, f.p50_us, f.p99_us, f.errors);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  const std::string only = argc > 2 ? argv[2] : "";
  // "get_chapter 1": that line on one connection; "echo": on both.
  auto wanted = [&](std::string_view what, int connections = 1) {
    return (std::string(what) + " " + std::to_string(connections)).starts_with(only);
  };
  char pattern[] = "/tmp/mcp_bench_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string home = pattern;
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  Quiet quiet;
  scrivane::SetupOptions options;
  options.events = &quiet;
  options.log_to_stdout = false;
  options.start_mcp_endpoint = true;
  auto app = scrivane::setup_app(options);
  if (!app) return 1;
  {
    auto db = (*app)->state().db.lock().value();
    (void)db->execute("INSERT INTO project (title) VALUES ('基准')");
    (void)db->execute("INSERT INTO chapter (project_id, title, content) VALUES (1, '第一章', ?1)", std::string(3000, 'x'));
  }
  std::ifstream in((*app)->data_dir() / scrivane::mcp_host::kEndpointFileName);
  std::stringstream text;
  text << in.rdbuf();
  const auto file = nlohmann::json::parse(text.str());
  const std::string url = file["url"];
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const httplib::Headers auth = {{"Authorization", "Bearer " + file["token"].get<std::string>()}};

  scrivane::LoopbackServer echo(scrivane::LoopbackServer::Limits{});
  echo.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    scrivane::LoopbackServer::mark_busy();
    res.set_content(req.body, "application/json");
  });
  const int echo_port = echo.bind_loopback();
  std::thread echo_thread([&] { echo.listen_after_bind(); });

  const std::string chapter = R"({"tool":"get_chapter","args":{"id":1}})";
  const std::string projects = R"({"tool":"list_projects","args":{}})";
  const std::string db_path = ((*app)->data_dir() / "app.db").string();
  if (wanted("sqlite read")) print("sqlite read", 1, run_bare(db_path, false, calls));
  if (wanted("sqlite read + commit")) print("sqlite read + commit", 1, run_bare(db_path, true, calls));
  const scrivane::mcp_host::McpHost host = (*app)->mcp_host();
  if (wanted("handler")) print("handler in process", 1, run_handler(host, file["token"], chapter, calls));
  for (int connections : {1, 8}) {
    const int per = connections == 1 ? calls : calls / 2;
    if (wanted("echo", connections)) print("echo", connections, run(echo_port, "/echo", {}, chapter, connections, per));
    // The size of get_chapter's answer, echoed: what the body alone costs.
    if (wanted("echo 3 KB", connections))
      print("echo 3 KB", connections, run(echo_port, "/echo", {}, std::string(3200, 'x'), connections, per));
    if (wanted("get_chapter", connections)) print("get_chapter", connections, run(port, "/mcp-rpc", auth, chapter, connections, per));
    if (wanted("list_projects", connections))
      print("list_projects", connections, run(port, "/mcp-rpc", auth, projects, connections, per));
  }
  echo.stop();
  echo_thread.join();
  app->reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
