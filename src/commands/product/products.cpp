// The product library page: products, their selling points and the binding
// of a product work to its product.
#include "commands/dispatch.h"
#include "services/content_type/mod.h"
#include "services/content_type/product_facts.h"
#include "services/product/library.h"
#include "services/product/product_store.h"
#include "services/product/selling_points.h"
#include "services/product_import/product_import.h"
#include "services/works/project.h"

namespace scrivane::commands {
namespace {

// The state's product_lock is handed to the service here and in the three point handlers below, so
// these writes share one lock. A new write to products or points should be given the same one.
Reply create_product(Call& call) {
  auto input = CMD_TRY(call.required<product::ProductInput>("input"));
  return Answer(CMD_TRY(product::create_product(call.db(), call.state().product_lock, std::move(input))));
}

// The input is moved because the handler has no further use for it; product_id is read first and
// names the owner, since the input record has no field for it.
Reply add_product_point(Call& call) {
  auto product_id = CMD_TRY(call.required<std::int64_t>("productId"));
  auto input = CMD_TRY(call.required<product::ProductPointInput>("input"));
  return Answer(
      CMD_TRY(product::add_product_point(call.db(), call.state().product_lock, product_id, std::move(input))));
}

Reply update_product_point(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<product::ProductPointInput>("input"));
  // The service's result is used just for its error: success answers null, so the page has to
  // fetch the product again if it wants the stored point.
  CMD_TRY(product::update_product_point(call.db(), call.state().product_lock, id, std::move(input)));
  return Answer(nullptr);
}

Reply batch_add_product_points(Call& call) {
  auto product_id = CMD_TRY(call.required<std::int64_t>("productId"));
  // The pasted text goes over as one string; splitting it into points is left to the service,
  // whose report is returned as JSON.
  auto text = CMD_TRY(call.required<std::string>("text"));
  return CMD_TRY(product::batch_add_product_points(call.db(), call.state().product_lock, product_id, text))
      .to_json();
}

// The parsing reads the file and may take a while: it runs on a blocking
// worker, beside every other command.
Reply preview_products_csv(Call& call) {
  // The request is copied into the job, so the worker holds no reference to this handler's locals.
  // The job receives no database handle: its outcome is the preview alone, and saving takes a
  // separate import_products call.
  auto request = CMD_TRY(call.required<product::ProductCsvRequest>("request"));
  return CMD_TRY(on_worker<product_import::ProductCsvPreview>(call, "解析任务异常终止", [request] {
           return product_import::parse_products_import(request);
         })).to_json();
}

Reply import_products(Call& call) {
  // The drafts come from the page and not from a remembered preview, so what is imported is what
  // the page sends now, including changes made since the preview. An empty list is passed on as
  // well.
  auto drafts = CMD_TRY(call.required<std::vector<product_import::ProductDraft>>("drafts"));
  return CMD_TRY(product_import::import_products(call.services(), drafts)).to_json();
}

// A duplicated key in a product's arguments would drop one of its values unseen.
constexpr CommandSpec kCommands[] = {
    {"preview_products_csv", true, preview_products_csv},
    {"import_products", false, import_products},
    {"list_products", false, with_args<product::list_products, Opt<std::string, "search">>},
    {"get_product", false, by_id<product::get_product_detail>},
    {"create_product", false, create_product},
    {"update_product", false, update_by_id<product::ProductInput, product::update_product>},
    {"delete_product", false, by_id<product::delete_product>},
    {"add_product_point", false, add_product_point},
    {"update_product_point", false, update_product_point},
    {"delete_product_point", false, by_id<product::delete_product_point>},
    {"reorder_product_points", false, reorder<product::reorder_product_points, "productId">},
    {"batch_add_product_points", false, batch_add_product_points},
    {"set_project_product", false,
     with_args<content_type::bind_project_product, Req<std::int64_t, "projectId">, Opt<std::int64_t, "productId">>},
};

}  // namespace

// The span refers to a constexpr array at namespace scope, which lasts as long as the program, so
// callers may keep it.
std::span<const CommandSpec> product_commands() { return kCommands; }

}  // namespace scrivane::commands
