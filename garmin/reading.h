// What a reader of a Garmin file gives back after one run over a source.
#ifndef VELKIN_GARMIN_READING_H_
#define VELKIN_GARMIN_READING_H_

#include <string>
#include <utility>
#include <vector>

#include "garmin/source.h"

namespace velkin {

enum class Status {
  kFacts,    // the facts are complete
  kNeed,     // fetch `need`, give it to the source, run the reader again
  kDamaged,  // `reason` says what is wrong; `facts` holds what could be read
};

template <typename Facts>
struct Reading {
  Status status = Status::kFacts;
  Facts facts{};
  std::vector<Range> need;
  std::string reason;

  static Reading Needs(Source& source) {
    Reading r;
    r.status = Status::kNeed;
    r.need = source.TakeNeeds();
    return r;
  }
  static Reading Damaged(const std::string& why, Facts facts = {}) {
    Reading r;
    r.status = Status::kDamaged;
    r.reason = why;
    r.facts = std::move(facts);
    return r;
  }
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_READING_H_
