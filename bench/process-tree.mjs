// The benchmarks' view of a program as a tree of processes, read from /proc.
import { readdirSync, readFileSync } from 'node:fs';

// The process `pid` followed by every process below it.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended while the table was read.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// What a WebKit program's processes are to the reader: its own (UI) process, the web process
// and the network process, told apart by their command names.
function processRole(pid) {
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  if (name.startsWith('WebKitWebProces')) return 'web';
  if (name.startsWith('WebKitNetworkPr')) return 'network';
  return 'UI';
}

// PSS and private (unshared) memory in MiB of the process `pid` and every process below it,
// in total and per role. PSS splits shared pages among every process mapping them, so it drops
// while other WebKit programs run on the machine; the private pages do not.
export function processMemory(pid) {
  const total = { pss: 0, private: 0 };
  const roles = {};
  for (const id of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${id}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]) / 1024;
      const figures = { pss: field('Pss'), private: field('Private_Clean') + field('Private_Dirty') };
      const role = (roles[processRole(id)] ??= { pss: 0, private: 0 });
      for (const key of ['pss', 'private']) {
        role[key] += figures[key];
        total[key] += figures[key];
      }
    } catch {
      // A helper process that ended meanwhile holds nothing.
    }
  }
  return { ...total, roles };
}
