// The bytes that the page's reads hold at once: node --test
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { byteBudget } from './budget.js';

// Lets every settled promise's callbacks run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Asks for each of `sizes` in turn; the returned list says which have
// their bytes, once settled.
function takeAll(budget, sizes) {
  const got = sizes.map(() => false);
  sizes.forEach((bytes, i) => budget.take(bytes).then(() => { got[i] = true; }));
  return got;
}

for (const [name, limit, sizes, expected] of [
  ['needs within the budget go at once', 10, [4, 6], [true, true]],
  ['one past it waits', 10, [4, 7], [true, false]],
  ['more than the budget goes when nothing is held', 10, [12], [true]],
  ['more than the budget waits while anything is held', 10, [1, 12], [true, false]],
  ['and while it is held, everything else waits', 10, [12, 1], [true, false]],
  ['a small need does not pass one waiting before it', 10, [8, 5, 1], [true, false, false]],
]) {
  test(`a budget: ${name}`, async () => {
    const got = takeAll(byteBudget(limit), sizes);
    await settle();
    assert.deepEqual(got, expected);
  });
}

test('a budget: what is given back lets the waiting go, in order, as many as fit', async () => {
  const budget = byteBudget(10);
  const got = takeAll(budget, [6, 6, 3, 4, 12]);
  await settle();
  assert.deepEqual(got, [true, false, false, false, false]);
  budget.release(6);
  await settle();
  assert.deepEqual(got, [true, true, true, false, false]);
  assert.equal(budget.held(), 9);
  budget.release(6);
  await settle();
  assert.deepEqual(got, [true, true, true, true, false]);
  budget.release(3);
  budget.release(4);
  await settle();
  assert.deepEqual(got, [true, true, true, true, true]);
  assert.equal(budget.held(), 12);
  budget.release(12);
  assert.equal(budget.held(), 0);
});

// Rounds as the page makes them: many at once, of all sizes, each holding
// its bytes over a few tasks. Never more than the budget is held, but by a
// round alone; every round gets its turn; nothing is left held.
test('a budget under many rounds of any size: never over, but by one alone; all done; nothing left', async () => {
  const limit = 1000;
  const budget = byteBudget(limit);
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % n;
  };
  let holders = 0;
  let held = 0;
  let done = 0;
  const round = async (bytes, ticks) => {
    await budget.take(bytes);
    holders += 1;
    held += bytes;
    // The budget counts too what it has granted to rounds not yet running.
    assert.ok(held <= limit || holders === 1, `${held} bytes held by ${holders} rounds`);
    assert.ok(budget.held() <= limit || (holders === 1 && budget.held() === held), `${budget.held()} bytes granted`);
    for (let i = 0; i < ticks; i++) await settle();
    holders -= 1;
    held -= bytes;
    budget.release(bytes);
    done += 1;
  };
  const sizes = Array.from({ length: 300 }, () => (random(20) === 0 ? limit + random(500) : 1 + random(300)));
  await Promise.all(sizes.map((bytes) => round(bytes, random(4))));
  assert.equal(done, sizes.length);
  assert.equal(budget.held(), 0);
});
