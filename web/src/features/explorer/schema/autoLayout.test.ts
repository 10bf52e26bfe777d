import { describe, expect, it } from 'vitest';
import { autoLayout, linkedGroups } from './autoLayout';
import { NODE_WIDTH } from './layoutRules';
import { layoutInChunks } from './layoutInChunks';
import { rel } from './testGraph';

const input = {
  tables: ['users', 'orders', 'products', 'audit_log', 'tags', 'post_tags', 'posts'],
  relationships: [
    rel('orders.user_id', 'users.id'),
    rel('orders.product_id', 'products.id'),
    rel('post_tags.tag_id', 'tags.id'),
    rel('post_tags.post_id', 'posts.id'),
    rel('users.manager_id', 'users.id'),
  ],
};

describe('auto layout', () => {
  it('groups linked tables, biggest group first', () => {
    expect(linkedGroups(input)).toEqual([
      ['users', 'orders', 'products'],
      ['tags', 'post_tags', 'posts'],
      ['audit_log'],
    ]);
  });

  it('places every table without overlapping boxes, linked tables in separate layers', () => {
    const positions = autoLayout(input);
    expect(Object.keys(positions).sort()).toEqual([...input.tables].sort());
    const boxes = Object.values(positions);
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const apart =
          Math.abs(boxes[i].x - boxes[j].x) >= NODE_WIDTH ||
          Math.abs(boxes[i].y - boxes[j].y) >= 60;
        expect(apart).toBe(true);
      }
    }
    expect(positions.orders.x).not.toBe(positions.users.x);
  });

  it('gives the same positions when run in chunks on the main thread', async () => {
    expect(await layoutInChunks(input)).toEqual(autoLayout(input));
  });
});
