// The oracle of the writers' tests: mkgmap's builds of one map set under
// other IDs, the clock pinned (testdata/garmin/changed/). Each change turns
// the first build's file into the second's, byte for byte.
#ifndef VELKIN_TESTS_CHANGED_BUILDS_H_
#define VELKIN_TESTS_CHANGED_BUILDS_H_

#include <cstdint>
#include <string>

#include "garmin/family_change.h"
#include "garmin/reading.h"
#include "garmin/source.h"
#include "tests/embedded_files.h"

namespace velkin {

struct BuildChange {
  const char* from = nullptr;
  FamilyChange change;
  const char* to = nullptr;
};

// The family ID, the product ID, both, and both back.
inline const BuildChange kBuildChanges[] = {
    {"1234-1", {1234, 1, 4321, {}}, "4321-1"},
    {"1234-1", {1234, 1, 1234, 2}, "1234-2"},
    {"1234-1", {1234, 1, 4321, 2}, "4321-2"},
    {"4321-2", {4321, 2, 1234, 1}, "1234-1"},
};

// The file of build `name` ("1234-1") that ends in `extension` ("tdb").
inline std::string Build(const std::string& name, const char* extension) {
  return std::string(testing::EmbeddedFile("changed/" + name + "." + extension));
}

// A source that holds all of `bytes`, which must outlive it.
inline Source WholeOf(const std::string& bytes) {
  return Source::Whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The answer of a writer of kind `Writer`, stepped once over all of
// `bytes`: the first step answers.
template <typename Writer>
Reading<Edits> EditsOver(const std::string& bytes, const FamilyChange& change) {
  Source source = WholeOf(bytes);
  Writer writer(change);
  return writer.Step(source);
}

}  // namespace velkin

#endif  // VELKIN_TESTS_CHANGED_BUILDS_H_
