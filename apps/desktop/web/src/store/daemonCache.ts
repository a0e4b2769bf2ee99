// The page's cache of what the daemon reports: the account list that decides
// which launch screen shows, kept in local storage under "zarn-daemon-cache"
// (version 2) so that the next start has it at hand.

import { persist, type PersistStorage, type StorageValue } from "zustand/middleware";
import { createStore } from "zustand/vanilla";

import { desktopApi, type DesktopApi } from "../api";
import type { AccountInfo, ChatRoom, DaemonHealth, Participant, RoomOrg } from "../bindings";

export const daemonCacheKey = "zarn-daemon-cache";
export const daemonCacheVersion = 2;

/** The fields kept in local storage, by the names they are stored under. */
export interface StoredDaemonCache {
  accountsByProfile: Record<string, AccountInfo>;
  whoamiByProfile: Record<string, string>;
  rooms: ChatRoom[];
  roomOrg: RoomOrg;
  chatsByPeer: Record<string, ChatRoom[]>;
  participantsByChat: Record<string, Participant[]>;
}

export interface DaemonCacheState extends StoredDaemonCache {
  /** The list was read from the daemon since the page started. */
  accountsHydrated: boolean;
  daemonHealth: DaemonHealth;
  /** Reads the account list; fails only when the first `accounts` call fails. */
  hydrateAccounts(): Promise<void>;
  /** Resets the room caches; the account maps wait for the next read. */
  clearLocalAccountState(): void;
}

const emptyRoomOrg = (): RoomOrg => ({ folders: [], assignments: {}, pinned: [], collapsed: [], archived: {} });

function localAccountState() {
  return { rooms: [], roomOrg: emptyRoomOrg(), chatsByPeer: {}, participantsByChat: {} };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The list keyed by profile, in the daemon's order; a later entry of a profile wins. */
export function keyedByProfile(list: readonly AccountInfo[]): Record<string, AccountInfo> {
  return Object.fromEntries(new Map(list.map((account) => [account.profile, account])));
}

/**
 * Brings a stored state of an earlier version to version 2: an account that was
 * kept as its base URL alone becomes an account record, signed in, without identity.
 */
export function migrateDaemonCache(state: unknown, version: number): unknown {
  if (version >= daemonCacheVersion || !isObject(state) || !isObject(state.accountsByProfile)) return state;
  const accounts = Object.entries(state.accountsByProfile).map(([profile, value]) => [
    profile,
    typeof value === "string" ? { profile, base_url: value, signed_in: true, identity: null } : value,
  ]);
  return { ...state, accountsByProfile: Object.fromEntries(accounts) };
}

// What each stored field must be to be taken: a map or a list. A field of
// another shape (a hand-edited entry, say) keeps its initial value.
const storedShape: Record<keyof StoredDaemonCache, "map" | "list"> = {
  accountsByProfile: "map",
  whoamiByProfile: "map",
  rooms: "list",
  roomOrg: "map",
  chatsByPeer: "map",
  participantsByChat: "map",
};

/** The stored state laid over the current one, field by field. */
function mergeStored(stored: unknown, current: DaemonCacheState): DaemonCacheState {
  if (!isObject(stored)) return current;
  const next: Record<string, unknown> = { ...current };
  for (const [field, shape] of Object.entries(storedShape)) {
    const value = stored[field];
    if (shape === "list" ? Array.isArray(value) : isObject(value)) next[field] = value;
  }
  return next as unknown as DaemonCacheState;
}

/**
 * Local storage as the persistence reads and writes it. An entry that is not
 * JSON of the stored form reads as none; a storage that throws is passed over,
 * so the store then works in memory only.
 */
function jsonStorage(storage: () => Storage): PersistStorage<StoredDaemonCache> {
  return {
    getItem(name) {
      try {
        const entry: unknown = JSON.parse(storage().getItem(name) ?? "null");
        if (!isObject(entry)) return null;
        // An entry without a version number is an earlier one.
        const version = typeof entry.version === "number" ? entry.version : 0;
        return { state: entry.state, version } as StorageValue<StoredDaemonCache>;
      } catch {
        return null;
      }
    },
    setItem(name, value) {
      try {
        storage().setItem(name, JSON.stringify(value));
      } catch {
        // Kept in memory only.
      }
    },
    removeItem(name) {
      try {
        storage().removeItem(name);
      } catch {
        // Nothing stored to remove.
      }
    },
  };
}

export type AccountsApi = Pick<DesktopApi, "accounts" | "whoami">;

export function createDaemonCacheStore(
  api: AccountsApi = desktopApi,
  storage: () => Storage = () => window.localStorage,
) {
  return createStore<DaemonCacheState>()(
    persist(
      (set) => ({
        accountsByProfile: {},
        accountsHydrated: false,
        whoamiByProfile: {},
        ...localAccountState(),
        daemonHealth: { kind: "healthy" },

        async hydrateAccounts() {
          const accounts = keyedByProfile(await api.accounts());
          set({ accountsByProfile: accounts, accountsHydrated: true });
          const answers = await Promise.allSettled(
            Object.keys(accounts).map(async (profile) => [profile, (await api.whoami(profile)).id] as const),
          );
          const ids: [string, string][] = [];
          for (const answer of answers)
            if (answer.status === "fulfilled" && answer.value[1]) ids.push([answer.value[0], answer.value[1]]);
          // Asking whoami can fill in an account's identity on the daemon's side.
          if (ids.length > 0) {
            try {
              set({ accountsByProfile: keyedByProfile(await api.accounts()) });
            } catch {
              // The first list stays.
            }
          }
          set({ whoamiByProfile: Object.fromEntries(ids) });
        },

        clearLocalAccountState() {
          set(localAccountState());
        },
      }),
      {
        name: daemonCacheKey,
        version: daemonCacheVersion,
        storage: jsonStorage(storage),
        partialize: ({ accountsByProfile, whoamiByProfile, rooms, roomOrg, chatsByPeer, participantsByChat }) => ({
          accountsByProfile,
          whoamiByProfile,
          rooms,
          roomOrg,
          chatsByPeer,
          participantsByChat,
        }),
        migrate: (state, version) => migrateDaemonCache(state, version) as StoredDaemonCache,
        merge: (stored, current) => mergeStored(stored, current),
      },
    ),
  );
}

export type DaemonCacheStore = ReturnType<typeof createDaemonCacheStore>;

/** The page's one cache, read from local storage when the screens module loads. */
export const daemonCacheStore: DaemonCacheStore = createDaemonCacheStore();
