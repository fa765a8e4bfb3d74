// A restart brings back the session as it was left: every open project and every tab of each,
// in the order they stood, also tabs of projects reopened after the first.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { clickText, openProject, startApp, tabLabels, unfold, writeProject } from './harness.mjs';

// A project with one operation of three requests; ids are unique per project letter.
const projectYaml = (letter, n) => `velmora: 1
id: 4e5f0000-0000-4000-8000-00000000${n}000
name: Project ${letter}
interfaces:
  - id: 4e5f0000-0000-4000-8000-00000000${n}001
    name: Service ${letter}
    type: soap
    soapVersion: "1.1"
    endpoints: []
    operations:
      - id: 4e5f0000-0000-4000-8000-00000000${n}002
        name: Operation ${letter}
        soapAction: ""
        requests:${[1, 2, 3]
          .map(
            (i) => `
          - id: 4e5f0000-0000-4000-8000-00000000${n}01${i}
            name: ${letter} request ${i}
            endpoint: http://127.0.0.1:9/
            body: "<a/>"`,
          )
          .join('')}
`;

let app;

before(async () => {
  app = await startApp();
  const paths = ['A', 'B', 'C'].map((letter, n) =>
    writeProject(join(app.home, 'projects'), { yaml: projectYaml(letter, n + 1), name: `${letter}.velmora.yaml` }),
  );
  await openProject(app, paths);
});

after(async () => {
  await app?.close();
});

test('after a restart every tab of the three reopened projects is back, in order', async () => {
  let { driver } = app;
  for (const letter of ['A', 'B', 'C']) {
    await unfold(driver, `Service ${letter}`, `Operation ${letter}`);
    await unfold(driver, `Operation ${letter}`, `${letter} request 1`);
  }
  for (const label of ['C request 2', 'A request 1', 'B request 3', 'C request 1', 'A request 3', 'B request 1', 'Project B']) {
    await clickText(driver, label, { selector: '[data-testid=tree-label]' });
  }
  const before = await tabLabels(driver);
  assert.ok(before.length >= 7, JSON.stringify(before));

  await app.close({ keepHome: true });
  app = await startApp({ home: app.home });
  driver = app.driver;
  await driver.wait(async () => (await driver.findElements(By.css('[data-testid=tree-row][data-kind=project]'))).length === 3, 30000);
  await driver.wait(until.elementLocated(By.css('[data-testid=tab]')), 10000);
  let after = [];
  await driver
    .wait(async () => JSON.stringify((after = await tabLabels(driver))) === JSON.stringify(before), 10000)
    .catch(() => assert.fail(`after the restart the tabs read ${JSON.stringify(after)}, not ${JSON.stringify(before)}`));
});
