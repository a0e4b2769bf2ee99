/*
 * Builds a JSON tree from text, searches it, writes it back and takes it apart. Reading recurses
 * once per nested container, while writing and destruction keep their pending nodes in a vector so
 * that depth costs heap and not stack. The road given to the parser decides what an object
 * becomes: its members as they stood in the text, or sorted with unique keys.
 */
#include <zarn/json/node.hpp>

#include <algorithm>

#include <zarn/json/reader.hpp>
#include <zarn/json/writer.hpp>

namespace zarn::json {
namespace {

// Moves every child container out onto a work list so that no destructor recurses.
void flatten_into(Node& node, std::vector<Node>& work) {
  // Scalars stay behind and end with `clear`, since they have no children to recurse into.
  switch (node.kind()) {
    case Node::Kind::array:
      for (auto& child : node.items())
        if (child.kind() == Node::Kind::array || child.kind() == Node::Kind::object) work.push_back(std::move(child));
      node.items().clear();
      break;
    case Node::Kind::object:
      for (auto& member : node.members())
        if (member.second.kind() == Node::Kind::array || member.second.kind() == Node::Kind::object)
          work.push_back(std::move(member.second));
      node.members().clear();
      break;
    default:
      break;
  }
}

// Tells whether a child is itself a non-empty container: true for `[1,[2]]`, false for `[1,[]]`.
// Shallow nodes thus skip the work list and its allocation.
bool has_grandchildren(const Node& node) {
  auto deep = [](const Node& n) {
    return (n.kind() == Node::Kind::array && !n.items().empty()) ||
           (n.kind() == Node::Kind::object && !n.members().empty());
  };
  if (node.kind() == Node::Kind::array) return std::any_of(node.items().begin(), node.items().end(), deep);
  if (node.kind() == Node::Kind::object)
    return std::any_of(node.members().begin(), node.members().end(), [&](const Member& m) { return deep(m.second); });
  return false;
}

// For `[[[1]]]` the list receives `[[1]]`, then `[1]`, then nothing. Each `next` is empty of
// children when its own destructor runs, so that call returns at the first check.
void teardown(Node& node) {
  if (!has_grandchildren(node)) return;
  std::vector<Node> work;
  flatten_into(node, work);
  while (!work.empty()) {
    // Moved out before `flatten_into` pushes, as growth of `work` would invalidate a reference to
    // its last element.
    Node next = std::move(work.back());
    work.pop_back();
    flatten_into(next, work);
  }
}

}  // namespace

Node::~Node() { teardown(*this); }

// The old tree is taken apart before `other` is read, so `other` must not lie inside this node.
// Without the self check an assignment to itself would empty the node.
Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    teardown(*this);
    m_data = std::move(other.m_data);
  }
  return *this;
}

// Linear search that returns the first match. For `{"a":1,"a":2}` it finds 1 in a buffered tree,
// but 2 in one read by `Road::value`, where the later member has replaced the earlier. The pointer
// refers into the tree and lasts only as long as that member stays put.
const Node* Node::find(std::string_view key) const {
  if (kind() != Kind::object) return nullptr;
  for (const auto& [k, v] : members())
    if (k == key) return &v;
  return nullptr;
}

std::string describe(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return node.as_bool() ? "boolean `true`" : "boolean `false`";
    case Node::Kind::u64: return describe_u64(node.as_u64());
    case Node::Kind::i64: return describe_i64(node.as_i64());
    case Node::Kind::f64: return describe_f64(node.as_f64());
    case Node::Kind::string: return describe_string(node.as_string());
    case Node::Kind::array: return "sequence";
    case Node::Kind::object: return "map";
  }
  return "value";
}

// The first character picks the kind of value. `out` is assigned only once the value is complete,
// so a failure leaves it as it was.
Status read_node(TextReader& r, Node& out, Road road) {
  int c = r.peek_ws();
  switch (c) {
    case 'n': r.eat(); ZARN_TRY(r.literal("ull")); out = Node(); return {};
    case 't': r.eat(); ZARN_TRY(r.literal("rue")); out = Node(true); return {};
    case 'f': r.eat(); ZARN_TRY(r.literal("alse")); out = Node(false); return {};
    case '"': {
      std::string s;
      ZARN_TRY(r.read_string(s));
      out = Node(std::move(s));
      return {};
    }
    case '[': {
      // Takes a nesting level before the recursion below, and a refusal ends the read; `leave`
      // gives the level back after the closing bracket.
      ZARN_TRY(r.enter());
      r.eat();
      Array items;
      bool first = true;
      for (;;) {
        auto more = ZARN_TRY(r.next_element(first));
        if (!more) break;
        Node item;
        ZARN_TRY(read_node(r, item, road));
        items.push_back(std::move(item));
      }
      ZARN_TRY(r.end_array());
      r.leave();
      out = Node(std::move(items));
      return {};
    }
    case '{': {
      ZARN_TRY(r.enter());
      r.eat();
      Object members;
      bool first = true;
      for (;;) {
        auto more = ZARN_TRY(r.next_key(first));
        if (!more) break;
        std::string key;
        ZARN_TRY(r.read_string(key));
        ZARN_TRY(r.colon());
        Node value;
        ZARN_TRY(read_node(r, value, road));
        members.emplace_back(std::move(key), std::move(value));
      }
      ZARN_TRY(r.end_object());
      r.leave();
      // The buffered road skips this and keeps text order and repeated keys. `road` is passed down
      // unchanged, so nested objects follow the same rule.
      if (road == Road::value) {
        // Ascending unique keys; of two equal keys the later one stays.
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.first < b.first; });
        // `{"b":1,"a":2,"b":3}` sorts to a:2, b:1, b:3 and ends as a:2, b:3. Equal keys are
        // neighbours after the sort, so comparing with the last kept member is enough, and
        // stability keeps the later one last.
        Object unique;
        unique.reserve(members.size());
        for (auto& m : members) {
          if (!unique.empty() && unique.back().first == m.first)
            unique.back().second = std::move(m.second);
          else
            unique.push_back(std::move(m));
        }
        members = std::move(unique);
      }
      out = Node(std::move(members));
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = ZARN_TRY(r.number());
        switch (n.kind) {
          case Number::Kind::u64: out = Node(n.u); break;
          case Number::Kind::i64: out = Node(n.i); break;
          case Number::Kind::f64: out = Node(n.f); break;
        }
        return {};
      }
      if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
      return std::unexpected(r.error_next("expected value"));
  }
}

// The tree is handed out only if `finish` also succeeds after the value.
static Result<Node> parse(std::string_view text, Road road) {
  TextReader r(text);
  Node out;
  ZARN_TRY(read_node(r, out, road));
  ZARN_TRY(r.finish());
  return out;
}

Result<Node> parse_buffered(std::string_view text) { return parse(text, Road::buffered); }
Result<Node> parse_value(std::string_view text) { return parse(text, Road::value); }

void write(Writer& w, const Node& node) {
  // Iterative, so that a deep tree built in memory cannot exhaust the stack.
  struct Frame {
    const Node* node;
    std::size_t next;
  };
  // Writes a scalar whole, but of a container only the opening bracket; the frame pushed for it
  // makes the loop below write its children and then the closing bracket.
  auto open = [&](const Node& n, std::vector<Frame>& stack) {
    switch (n.kind()) {
      case Node::Kind::null: w.null(); break;
      case Node::Kind::boolean: w.boolean(n.as_bool()); break;
      case Node::Kind::u64: w.u64(n.as_u64()); break;
      case Node::Kind::i64: w.i64(n.as_i64()); break;
      case Node::Kind::f64: w.f64(n.as_f64()); break;
      case Node::Kind::string: w.string(n.as_string()); break;
      case Node::Kind::array: w.begin_array(); stack.push_back({&n, 0}); break;
      case Node::Kind::object: w.begin_object(); stack.push_back({&n, 0}); break;
    }
  };
  std::vector<Frame> stack;
  open(node, stack);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.node->kind() == Node::Kind::array) {
      if (f.next == f.node->items().size()) {
        w.end_array();
        stack.pop_back();
        continue;
      }
      // `next` advances before `open`, which may push a frame and so leave `f` dangling. `child`
      // refers into the tree, not the stack, and survives that.
      const Node& child = f.node->items()[f.next++];
      open(child, stack);
    } else {
      if (f.next == f.node->members().size()) {
        w.end_object();
        stack.pop_back();
        continue;
      }
      const Member& m = f.node->members()[f.next++];
      w.key(m.first);
      open(m.second, stack);
    }
  }
}

// A non-finite number comes out as null, so it does not survive a round trip.
std::string to_json(const Node& node) {
  std::string out;
  Writer w(out);
  write(w, node);
  return out;
}

}  // namespace zarn::json
