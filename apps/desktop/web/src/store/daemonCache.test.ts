import { describe, expect, it, vi } from "vitest";

import type { AccountInfo, UserProfile } from "../bindings";
import { createDaemonCacheStore, daemonCacheKey, migrateDaemonCache, type AccountsApi } from "./daemonCache";

const account = (profile: string, signed_in = true, base_url = "https://tavlo.example"): AccountInfo => ({
  profile,
  base_url,
  signed_in,
  identity: null,
});
const user = (id: string) => ({ id, email: "", first_name: "", last_name: "" }) as UserProfile;

// An api that must not be reached: the tests of reading at start call nothing.
const unused: AccountsApi = {
  accounts: () => Promise.reject(new Error("not expected")),
  whoami: () => Promise.reject(new Error("not expected")),
};

const stored = () => JSON.parse(localStorage.getItem(daemonCacheKey) ?? "null");

describe("migrateDaemonCache", () => {
  const v1 = { accountsByProfile: { default: "https://tavlo.example", work: account("work", false) }, rooms: [] };
  it.each([
    [
      "version 1: a base URL becomes the account record, other entries stay",
      v1,
      1,
      {
        accountsByProfile: {
          default: { profile: "default", base_url: "https://tavlo.example", signed_in: true, identity: null },
          work: account("work", false),
        },
        rooms: [],
      },
    ],
    [
      "version 0 is earlier too",
      { accountsByProfile: { a: "u" } },
      0,
      { accountsByProfile: { a: { profile: "a", base_url: "u", signed_in: true, identity: null } } },
    ],
    ["version 2 is left alone", v1, 2, v1],
    ["a later version is left alone", v1, 3, v1],
    ["a state that is no object", "text", 1, "text"],
    ["no account map", { rooms: [] }, 1, { rooms: [] }],
    ["an account map that is a list", { accountsByProfile: ["u"] }, 1, { accountsByProfile: ["u"] }],
  ])("%s", (_name, state, version, want) => {
    expect(migrateDaemonCache(state, version)).toEqual(want);
  });

  it("keeps a profile named __proto__ as an entry", () => {
    const state = JSON.parse('{"accountsByProfile":{"__proto__":"u"}}');
    const got = migrateDaemonCache(state, 1) as { accountsByProfile: Record<string, AccountInfo> };
    expect(Object.keys(got.accountsByProfile)).toEqual(["__proto__"]);
    expect(Object.getPrototypeOf(got.accountsByProfile)).toBe(Object.prototype);
  });
});

describe("reading the cache at page start", () => {
  const initial = {
    accountsByProfile: {},
    accountsHydrated: false,
    whoamiByProfile: {},
    rooms: [],
    roomOrg: { folders: [], assignments: {}, pinned: [], collapsed: [], archived: {} },
    chatsByPeer: {},
    participantsByChat: {},
    daemonHealth: { kind: "healthy" },
  };

  it("absent: the initial state, nothing written", () => {
    const store = createDaemonCacheStore(unused);
    expect(store.getState()).toMatchObject(initial);
    expect(localStorage.getItem(daemonCacheKey)).toBeNull();
  });

  it("version 1: migrated, taken and written back at once as version 2", () => {
    localStorage.setItem(
      daemonCacheKey,
      JSON.stringify({ state: { accountsByProfile: { default: "https://tavlo.example" } }, version: 1 }),
    );
    const store = createDaemonCacheStore(unused);
    const migrated = {
      default: { profile: "default", base_url: "https://tavlo.example", signed_in: true, identity: null },
    };
    expect(store.getState().accountsByProfile).toEqual(migrated);
    // Still waiting for the daemon's list.
    expect(store.getState().accountsHydrated).toBe(false);
    expect(stored()).toEqual({
      version: 2,
      state: {
        accountsByProfile: migrated,
        whoamiByProfile: {},
        rooms: [],
        roomOrg: initial.roomOrg,
        chatsByPeer: {},
        participantsByChat: {},
      },
    });
  });

  it("version 2: taken field by field over the initial state, not rewritten", () => {
    const text = JSON.stringify({
      state: { accountsByProfile: { work: account("work") }, whoamiByProfile: { work: "u-1" } },
      version: 2,
    });
    localStorage.setItem(daemonCacheKey, text);
    const store = createDaemonCacheStore(unused);
    expect(store.getState()).toMatchObject({
      ...initial,
      accountsByProfile: { work: account("work") },
      whoamiByProfile: { work: "u-1" },
    });
    expect(localStorage.getItem(daemonCacheKey)).toBe(text);
  });

  it.each([
    ["not JSON", "{state:"],
    ["JSON but no object", "42"],
    ["a state that is no object", JSON.stringify({ state: "x", version: 2 })],
  ])("corrupt (%s): the initial state, the entry overwritten at the next change", (_name, text) => {
    localStorage.setItem(daemonCacheKey, text);
    const store = createDaemonCacheStore(unused);
    expect(store.getState()).toMatchObject(initial);
    store.getState().clearLocalAccountState();
    expect(stored()).toMatchObject({ version: 2, state: { accountsByProfile: {} } });
  });

  it("a stored field of the wrong shape, or one that is not stored, keeps its initial value", () => {
    localStorage.setItem(
      daemonCacheKey,
      JSON.stringify({
        state: { accountsByProfile: [1], rooms: {}, accountsHydrated: true, whoamiByProfile: { a: "u" } },
        version: 2,
      }),
    );
    const store = createDaemonCacheStore(unused);
    expect(store.getState()).toMatchObject({ ...initial, whoamiByProfile: { a: "u" } });
  });

  it("works in memory when local storage throws", async () => {
    const broken = () => {
      throw new Error("SecurityError");
    };
    const store = createDaemonCacheStore(
      { accounts: () => Promise.resolve([account("default")]), whoami: () => Promise.reject(new Error("offline")) },
      broken,
    );
    await store.getState().hydrateAccounts();
    expect(store.getState().accountsByProfile).toEqual({ default: account("default") });
  });
});

describe("hydrateAccounts", () => {
  function fakeApi(lists: (AccountInfo[] | Error)[], whoami: Record<string, UserProfile | Error>) {
    const api = {
      accounts: vi.fn(() => {
        const next = lists.shift();
        return next instanceof Error || next === undefined
          ? Promise.reject(next ?? new Error("no more"))
          : Promise.resolve(next);
      }),
      whoami: vi.fn((profile: string) => {
        const answer = whoami[profile];
        return answer instanceof Error || answer === undefined
          ? Promise.reject(answer ?? new Error("?"))
          : Promise.resolve(answer);
      }),
    };
    return api;
  }

  it("stores the list by profile, asks whoami of each and reads the list again", async () => {
    const first = [account("default", false), account("work"), account("work", true, "https://other.example")];
    const second = [account("default", false), account("work", true, "https://second.example")];
    const api = fakeApi([first, second], { default: new Error("signed out"), work: user("u-7") });
    const store = createDaemonCacheStore(api);
    await store.getState().hydrateAccounts();
    expect(api.whoami.mock.calls.map((c) => c[0])).toEqual(["default", "work"]);
    expect(api.accounts).toHaveBeenCalledTimes(2);
    expect(store.getState()).toMatchObject({
      accountsHydrated: true,
      accountsByProfile: { default: account("default", false), work: account("work", true, "https://second.example") },
      whoamiByProfile: { work: "u-7" },
    });
    // Kept in local storage without the unstored flag.
    expect(stored().state.whoamiByProfile).toEqual({ work: "u-7" });
    expect(stored().state).not.toHaveProperty("accountsHydrated");
  });

  it.each([
    ["no answer", { default: new Error("offline") }],
    ["an empty id", { default: user("") }],
  ])("%s from whoami: the list is read once", async (_name, whoami) => {
    const api = fakeApi([[account("default")]], whoami);
    const store = createDaemonCacheStore(api);
    store.setState({ whoamiByProfile: { default: "old" } });
    await store.getState().hydrateAccounts();
    expect(api.accounts).toHaveBeenCalledTimes(1);
    expect(store.getState().whoamiByProfile).toEqual({});
  });

  it("a failed second read keeps the first list", async () => {
    const api = fakeApi([[account("default")], new Error("gone")], { default: user("u-1") });
    const store = createDaemonCacheStore(api);
    await store.getState().hydrateAccounts();
    expect(store.getState()).toMatchObject({
      accountsByProfile: { default: account("default") },
      whoamiByProfile: { default: "u-1" },
    });
  });

  it("fails when the first read fails, and nothing counts as read", async () => {
    const api = fakeApi([new Error("Daemon offline: no socket")], {});
    const store = createDaemonCacheStore(api);
    await expect(store.getState().hydrateAccounts()).rejects.toThrow("no socket");
    expect(store.getState().accountsHydrated).toBe(false);
  });

  it("clearLocalAccountState resets the room caches and leaves the accounts", async () => {
    const store = createDaemonCacheStore(fakeApi([[account("default")]], {}));
    await store.getState().hydrateAccounts();
    store.setState({
      rooms: [{} as never],
      chatsByPeer: { "default/x": [] },
      participantsByChat: { c: [] },
      roomOrg: { pinned: ["c"] },
    });
    store.getState().clearLocalAccountState();
    expect(store.getState()).toMatchObject({
      rooms: [],
      chatsByPeer: {},
      participantsByChat: {},
      roomOrg: { folders: [], assignments: {}, pinned: [], collapsed: [], archived: {} },
      accountsByProfile: { default: account("default") },
      accountsHydrated: true,
    });
    expect(stored().state.rooms).toEqual([]);
  });
});
