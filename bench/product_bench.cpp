// The product library at its limits, against sqlite3's C API doing the same
// rows in one transaction on the same schema:
//   import: 20,000 table rows (1,000 products, 20 points each) parsed and
//           written, against the bare inserts of those rows;
//   list:   1,000 products read, then each with its 100 points, against the
//           bare selects of those rows.
//
//   build/bin/product_bench [rounds]
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>

#include "services/product/library.h"
#include "services/product/product_store.h"
#include "services/product_import/product_import.h"
#include "temp_database.h"

namespace {

using namespace scrivane;

// The best of `rounds`, each on a fresh database made by `setup`.
double best_of(int rounds, const std::function<void(bench::TempApp&)>& setup,
               const std::function<void(bench::TempApp&)>& body) {
  return bench::best_of(rounds, "product_bench", setup, body);
}

// The caller owns the handle and closes it, after finalizing its statements: sqlite3_close refuses
// with SQLITE_BUSY while one is left.
sqlite3* open_raw(bench::TempApp& db) {
  sqlite3* raw = nullptr;
  sqlite3_open((db.dir() / "app.db").c_str(), &raw);
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  return raw;
}

// Products with their points through the C API in one transaction.
void raw_insert(sqlite3* raw, int products, int points) {
  sqlite3_stmt *p = nullptr, *pt = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO product (name, brand, specs) VALUES (?1, '品牌', '[]')", -1, &p, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO product_point (product_id, text, evidence, kind, order_index, enabled) VALUES (?1, "
                     "?2, '检测报告', 'feature', ?3, 1)",
                     -1, &pt, nullptr);
  sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (int i = 0; i < products; ++i) {
    const auto name = fmt::format("商品{}", i);
    // SQLITE_TRANSIENT has SQLite copy the text. The binding outlasts the reset, while the string
    // dies at the end of this loop turn.
    sqlite3_bind_text(p, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_step(p);
    sqlite3_reset(p);
    // Taken before the points are inserted, since each of them moves the last rowid.
    const auto id = sqlite3_last_insert_rowid(raw);
    for (int j = 0; j < points; ++j) {
      const auto text = fmt::format("卖点{}-{}", i, j);
      sqlite3_bind_int64(pt, 1, id);
      sqlite3_bind_text(pt, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      // Runs from 0 to points - 1 within a product, the order the list query sorts by.
      sqlite3_bind_int64(pt, 3, j);
      sqlite3_step(pt);
      sqlite3_reset(pt);
    }
  }
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(p);
  sqlite3_finalize(pt);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::string table = "商品名称,品牌,卖点,依据\n";
  // Only the first of a product's 20 rows carries the name. Product 3 starts with
  // "商品3,品牌,卖点3-0,检测报告" and goes on with ",品牌,卖点3-1,检测报告", the same names and texts that
  // raw_insert writes.
  for (int i = 0; i < 1000; ++i)
    for (int j = 0; j < 20; ++j) table += fmt::format("{},品牌,卖点{}-{},检测报告\n", j == 0 ? fmt::format("商品{}", i) : "", i, j);
  
  // Unwraps a result or ends the program, so a failed call can't pass for a fast round. The plain
  // auto return type moves the value out instead of referring into r, which dies here.
  auto must = [](auto r) {
    if (!r) {
      fmt::print(stderr, "{}\n", r.error().display());
      std::exit(1);
    }
    return std::move(*r);
  };
  std::size_t imported = 0;
  const double ours_import = best_of(rounds, [](auto&) {}, [&](bench::TempApp& db) {
    auto preview = must(product_import::parse_products_text(table, std::nullopt));
    imported = must(product_import::import_products(db.services(), preview.products)).points;
  });
  // The parsing timed again in rounds of its own, to show how much of the import it takes; the
  // bare inserts have no such step.
  const double parse_only = best_of(rounds, [](auto&) {}, [&](bench::TempApp&) {
    (void)must(product_import::parse_products_text(table, std::nullopt));
  });
  const double base_import = best_of(rounds, [](auto&) {}, [&](bench::TempApp& db) {
    // From here on only the directory of db is used, and the raw connection does the work.
    db.close();
    auto* raw = open_raw(db);
    raw_insert(raw, 1000, 20);
    sqlite3_close(raw);
  });

  // Both list timings start from this same data, 1,000 × 100 = 100,000 points.
  auto fill = [](bench::TempApp& db) {
    auto* raw = open_raw(db);
    raw_insert(raw, 1000, 100);
    sqlite3_close(raw);
  };
  std::size_t listed = 0;
  const double ours_list = best_of(rounds, fill, [&](bench::TempApp& db) {
    // Counts anew in each round; otherwise three rounds would report 300,000 points.
    listed = 0;
    for (const auto& p : must(product::list_products(db.db(), std::nullopt)))
      listed += must(product::get_product_detail(db.db(), p.id)).points.size();
  });
  const double base_list = best_of(rounds, fill, [&](bench::TempApp& db) {
    db.close();
    auto* raw = open_raw(db);
    sqlite3_stmt *p = nullptr, *pt = nullptr;
    // The column lists come from the library, so a column added there is read by both sides.
    sqlite3_prepare_v2(raw, fmt::format("SELECT {} FROM product WHERE deleted_at IS NULL ORDER BY updated_at DESC, id DESC",
                                        product::product_columns()).c_str(), -1, &p, nullptr);
    sqlite3_prepare_v2(raw, fmt::format("SELECT {} FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL "
                                        "ORDER BY order_index ASC, id ASC", product::product_point_columns()).c_str(),
                       -1, &pt, nullptr);
    std::vector<sqlite3_int64> ids;
    // Every column read, as the library's row readers do.
    auto touch = [](sqlite3_stmt* st) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_text(st, c);
    };
    while (sqlite3_step(p) == SQLITE_ROW) {
      // Relies on product_columns() naming the id first.
      ids.push_back(sqlite3_column_int64(p, 0));
      touch(p);
    }
    std::size_t rows = 0;
    for (auto id : ids) {
      sqlite3_bind_int64(pt, 1, id);
      while (sqlite3_step(pt) == SQLITE_ROW) {
        touch(pt);
        ++rows;
      }
      // A statement that has been stepped takes no new binding until it is reset, so the next id
      // depends on this.
      sqlite3_reset(pt);
    }
    sqlite3_finalize(p);
    sqlite3_finalize(pt);
    sqlite3_close(raw);
    // 1,000 × 100 rows must come back, or the time would stand for less work than the library's.
    if (rows != 100000) std::abort();
  });
  // Best round against best round: 0.30 s beside 0.20 s prints 1.50x, and above 1 the library is
  // the slower one.
  fmt::print("import 20,000 rows ({} points)   {:>8.3f} s   sqlite3 {:>8.3f} s   {:.2f}x\n", imported, ours_import,
             base_import, ours_import / base_import);
  fmt::print("  of which the preview's parsing    {:>8.3f} s\n", parse_only);
  fmt::print("list 1,000 x 100 ({} points)    {:>8.3f} s   sqlite3 {:>8.3f} s   {:.2f}x\n", listed, ours_list,
             base_list, ours_list / base_list);
  return 0;
}
