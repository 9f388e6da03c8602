// The list store: a doubly linked sequence of stored values with a cursor
// (node and position) so that walking by position costs one step per element.
#include <cstring>
#include <stdexcept>

#include "kwo.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"

namespace kwo_coll {

namespace {

// An element of an array as a scalar temporary-flagged cell of its type
// (STRUCT: a one-element structure array holding a copy).
void element_cell(KWO_VARIABLE *arr, KWO_MEMINT k, KWO_VARIABLE *out, bool keep_boolean) {
  *out = KWO_VARIABLE{};
  KWO_ARRAY *a = arr->value.arr;
  // k is not checked here; callers keep it below the array's n_elts.
  UCHAR *src = a->data + k * a->elt_len;
  if (arr->type == TYP_STRUCT) {
    KWO_VARIABLE *tmp = nullptr;
    KWO_MEMINT one = 1;
    char *d = KWO_MakeTempStruct(arr->value.s.sdef, 1, &one, &tmp, 0);
    std::memcpy(d, src, static_cast<size_t>(a->elt_len));
    // After the plain byte copy the new structure shares its references and strings with the
    // array. These two calls give it its own, so it can be released independently.
    KWO_StructDataIncrRef(arr->value.s.sdef, reinterpret_cast<UCHAR *>(d), 1);
    KWO_StructDataDupStrings(arr->value.s.sdef, reinterpret_cast<UCHAR *>(d), 1);
    *out = *tmp;
    // out has taken over the structure data, so tmp is made to look empty before KWO_Deltmp;
    // otherwise the data out points to would be freed with it.
    tmp->flags &= static_cast<UCHAR>(~(VAR_NOT_SCALAR | VAR_DYNAMIC));
    tmp->type = TYP_UNDEFINED;
    KWO_Deltmp(tmp);
    return;
  }
  out->type = arr->type;
  std::memcpy(&out->value, src, static_cast<size_t>(a->elt_len));
  if (arr->type == TYP_BYTE && keep_boolean && (arr->flags & VAR_BOOLEAN)) out->flags |= VAR_BOOLEAN;
}

}  // namespace

void stdListObj::check_room(KWO_LONG64 n) {
  // A negative n is refused first because the cast would turn it into a huge number; the sum is
  // then formed unsigned, where it cannot overflow as a signed one could.
  if (n < 0 || static_cast<uint64_t>(count_) + static_cast<uint64_t>(n) > list_.max_size())
    throw std::length_error("list too long");
}

// Walks from the nearest of three places: the cursor, the front or the end. With 100 elements and
// the cursor at 10, position 90 is reached in 10 steps from the end and position 3 in 3 from the
// front. a must lie in 0 to count_, where count_ itself leaves the cursor at end().
void stdListObj::Seek(KWO_LONG64 a) {
  KWO_LONG64 c = count_;
  if (cursor_index_ < a) {
    if (c - a < a - cursor_index_) {
      cursor_ = list_.end();
      cursor_index_ = c;
    }
  } else if (a < cursor_index_ - a) {
    cursor_ = list_.begin();
    cursor_index_ = 0;
  }
  while (cursor_index_ < a) {
    ++cursor_;
    ++cursor_index_;
  }
  while (cursor_index_ > a) {
    --cursor_;
    --cursor_index_;
  }
}

KWO_VARIABLE *stdListObj::GetCopy(KWO_LONG64 i, bool remove) {
  if (i < 0 || i >= count_) return nullptr;
  Seek(i);
  KWO_VARIABLE *t = KWO_Gettmp();
  StoredVar &s = *cursor_;
  if (remove) {
    // The value moves out; nothing is copied.
    UCHAR tf = t->flags;
    *t = *s.var();
    // The assignment overwrote the flags t had from KWO_Gettmp, so they are added back. The stored
    // variable is then blanked, so that removing its node does not free the value being handed
    // out.
    t->flags |= tf;
    *s.var() = KWO_VARIABLE{};
    if (t->type == TYP_UNDEFINED) t->flags |= VAR_NULL;
    // The cursor stays where the element was, so that taking out several
    // elements from the last one down costs one step each.
    RemoveAt(i);
  } else if (s.var()->type == TYP_UNDEFINED) {
    t->flags |= VAR_NULL;
  } else {
    KWO_VarCopy(s.var(), t);
  }
  return t;
}

// Gives the stored variable itself, not a copy. The address holds until that node is removed; Swap
// leaves it valid but puts another value there.
KWO_VARIABLE *stdListObj::ElementAddress(KWO_LONG64 i) {
  if (i < 0 || i >= count_) return nullptr;
  Seek(i);
  return cursor_->var();
}

// Leaves the cursor alone, so its index may no longer fit; callers set it anew or go back to the
// first element.
stdListObj::Nodes::iterator stdListObj::insert_before(Nodes::iterator at, StoredVar &&v) {
  auto it = list_.insert(at, std::move(v));
  count_++;
  return it;
}

void stdListObj::Append(KWO_VARIABLE *value, bool steal) {
  check_room(1);
  list_.emplace_back(value, steal);
  count_++;
  // A cursor resting at end() would keep the old count as its index, which is wrong once an
  // element has been added.
  to_first();
}

void stdListObj::InsertValues(KWO_VARIABLE *value, KWO_LONG64 pos, bool extract, bool steal) {
  if (!value) return;
  // A position beyond the end is treated like a negative one: append.
  if (pos > count_) pos = -1;
  bool many = extract && (value->flags & VAR_ARRAY);
  // When extracting, an undefined value adds nothing; otherwise it is stored as one element.
  if (extract && value->type == TYP_UNDEFINED) return;
  if (!many) {
    if (pos < 0 || pos == count_) {
      Append(value, steal);
      return;
    }
    check_room(1);
    // The copy is made before the list is touched, so a failure here changes nothing.
    StoredVar sv(value, steal);
    Seek(pos);
    cursor_ = insert_before(cursor_, std::move(sv));
    cursor_index_ = pos;
    return;
  }
  KWO_MEMINT n = value->value.arr->n_elts;
  check_room(n);
  Nodes::iterator at = list_.end();
  if (pos >= 0 && pos < count_) {
    Seek(pos);
    at = cursor_;
  }
  // Built as one chain first so that a failed copy leaves the list unchanged.
  Nodes chain(list_.get_allocator());
  for (KWO_MEMINT k = 0; k < n; k++) {
    KWO_VARIABLE cell;
    element_cell(value, k, &cell, true);
    cell.flags |= VAR_TEMPORARY;
    // A structure cell owns its data and is taken over; any other cell shares the array's data and
    // has to be copied.
    if (value->type == TYP_STRUCT) {
      chain.emplace_back(&cell, true);
    } else {
      chain.emplace_back(&cell, false);
    }
  }
  // Splicing moves the nodes without copying them, and needs chain to use the same allocator as
  // the list.
  list_.splice(at, chain);
  count_ += n;
  to_first();
  if (steal && !(value->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_Delvar(value);
}

void stdListObj::InsertList(const stdListObj &other, KWO_LONG64 pos) {
  check_room(other.count_);
  // The copy is complete before anything is linked, so a list can also be inserted into itself.
  Nodes chain(other.list_.begin(), other.list_.end(), list_.get_allocator());
  KWO_LONG64 n = static_cast<KWO_LONG64>(chain.size());
  Nodes::iterator at = list_.end();
  if (pos >= 0 && pos < count_) {
    Seek(pos);
    at = cursor_;
  }
  list_.splice(at, chain);
  count_ += n;
  to_first();
}

KWO_VARIABLE *stdListObj::TakeLast(bool remove) {
  if (count_ == 0) return nullptr;
  return GetCopy(count_ - 1, remove);
}

void stdListObj::RemoveLast() {
  if (count_ == 0) return;
  list_.pop_back();
  count_--;
  to_first();
}

void stdListObj::RemoveAt(KWO_LONG64 i) {
  if (i < 0 || i >= count_) return;
  Seek(i);
  // erase returns the following node, which now has position i, so the cursor index stays right;
  // after the last element it is end() with the new count.
  cursor_ = list_.erase(cursor_);
  count_--;
}

void stdListObj::Clear() {
  list_.clear();
  count_ = 0;
  to_first();
}

void stdListObj::Reverse() {
  list_.reverse();
  to_first();
}

void stdListObj::Move(KWO_LONG64 from, KWO_LONG64 to) {
  if (from < 0 || from >= count_ || to < 0 || to >= count_ || from == to) return;
  Seek(from);
  Nodes::iterator node = cursor_;
  to_first();
  Nodes::iterator target = list_.begin();
  // to is the position after the move. splice puts the node before target, so a move towards the
  // end aims one further: in a,b,c,d moving 0 to 2 places a before d and gives b,c,a,d.
  std::advance(target, to > from ? to + 1 : to);
  list_.splice(target, list_, node);
  to_first();
}

void stdListObj::Swap(KWO_LONG64 i, KWO_LONG64 j) {
  if (i < 0 || i >= count_ || j < 0 || j >= count_ || i == j) return;
  Seek(i);
  Nodes::iterator a = cursor_;
  Seek(j);
  Nodes::iterator b = cursor_;
  KWO_VARIABLE tmp = *a->var();
  *a->var() = *b->var();
  *b->var() = tmp;
  to_first();
}

void stdListObj::SetAt(KWO_VARIABLE *value, KWO_LONG64 i) {
  if (i < 0 || i >= count_) return;
  Seek(i);
  StoredVar fresh(value);
  KWO_VarMove(cursor_->var(), fresh.var());
}

// pos must hold one entry for each array element. Entries out of range are skipped, and when a
// position occurs twice the later element wins.
void stdListObj::SetAtIndices(KWO_VARIABLE *array, const KWO_LONG64 *pos) {
  if (array->type == TYP_UNDEFINED || !(array->flags & VAR_ARRAY)) return;
  // The old elements go once every element is stored.
  kwo_heap::StoreHold hold;
  KWO_MEMINT n = array->value.arr->n_elts;
  for (KWO_MEMINT k = 0; k < n; k++) {
    if (pos[k] < 0 || pos[k] >= count_) continue;
    KWO_VARIABLE cell;
    element_cell(array, k, &cell, false);
    cell.flags |= VAR_TEMPORARY;
    Seek(pos[k]);
    StoredVar fresh(&cell, array->type == TYP_STRUCT);
    if (array->type != TYP_STRUCT && array->type == TYP_STRING) {
      // element_cell shares the text: copy-in made its own copy already.
    }
    KWO_VarMove(cursor_->var(), fresh.var());
  }
}

void stdListObj::AppendCopy(const StoredVar &v) {
  check_room(1);
  insert_before(list_.end(), StoredVar(v));
  to_first();
}

void stdListObj::ReplaceAll(Nodes &&n) {
  list_ = std::move(n);
  count_ = static_cast<KWO_LONG64>(list_.size());
  to_first();
}

// Each node in turn goes to the end: a,b,c with the order c,a,b passes through a,b,c and b,c,a to
// c,a,b. order must name every node once, as one left out would end up in front. Nothing is
// allocated or copied, so no element can be lost halfway.
void stdListObj::Relink(const std::vector<Nodes::iterator> &order) {
  for (Nodes::iterator it : order) list_.splice(list_.end(), list_, it);
  to_first();
}

}  // namespace kwo_coll
