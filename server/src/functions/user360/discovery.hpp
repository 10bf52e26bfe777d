#pragma once
// Which tables hold rows about a user: foreign keys, and columns whose names say so
// (user_id, owner_id, … and <user table in the singular>_id) where no foreign key exists.
#include <string>
#include <string_view>
#include <vector>

#include "functions/projects/project_access.hpp"
#include "providers/provider.hpp"

namespace varnel::functions::user360 {

struct Suggestion {
  std::string table_name;
  std::string column_name;
  std::string referenced_table;
};

struct TableColumn {
  std::string table;
  std::string column;
};

// Every one-column foreign key (the referenced table spelled as `entity_table` when it is that
// table), then the name rule's columns outside the entity table that no foreign key covers,
// pointing at `entity_table`.
std::vector<Suggestion> suggest_links(const std::vector<providers::ForeignKey>& keys,
                                      const std::vector<TableColumn>& columns,
                                      std::string_view entity_table);

// The suggestions that point at the entity table.
std::vector<Suggestion> links_to(const std::vector<Suggestion>& suggestions,
                                 std::string_view entity_table);

// Reads the keys and the candidate columns of the project's database: two reads at most.
std::vector<Suggestion> detect_links(proxy::ProjectCall& call, std::string_view entity_table);

}  // namespace varnel::functions::user360
