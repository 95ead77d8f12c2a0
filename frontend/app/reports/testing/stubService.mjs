// A small report service on 127.0.0.1 for tests: it records every request
// and answers from a script (one answer per request, in order), else with
// the usual success of each path.
import { createServer } from 'node:http';

let counter = 0;
const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
function feedbackId() {
  counter += 1;
  let n = counter;
  let out = '';
  for (let i = 0; i < 8; i += 1) {
    out = ALPHABET[n % ALPHABET.length] + out;
    n = Math.floor(n / ALPHABET.length);
  }
  return `FB-${out}`;
}

function usualAnswer(method, path) {
  if (method === 'POST' && path === '/v1/report') return { status: 200, body: { id: `CR-${++counter}`, delete_token: `tok-${counter}` } };
  if (method === 'POST' && path === '/v1/feedback') return { status: 201, body: { id: feedbackId(), delete_token: `del-${counter}`, upload_token: `up-${counter}` } };
  if (method === 'PUT') return { status: 204 };
  if (method === 'DELETE') return { status: 204 };
  return { status: 404 };
}

export async function startStubService() {
  const requests = [];
  const script = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const path = (req.url ?? '').split('?')[0];
      requests.push({ method: req.method, path, headers: req.headers, body });
      const answer = script.length > 0 ? script.shift() : usualAnswer(req.method, path);
      const headers = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Headers': '*',
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE',
      };
      if (req.method === 'OPTIONS') {
        requests.pop();
        res.writeHead(204, headers).end();
        return;
      }
      if (answer.body === undefined) res.writeHead(answer.status, headers).end();
      else if (typeof answer.body === 'string') res.writeHead(answer.status, { ...headers, 'Content-Type': 'application/json' }).end(answer.body);
      else res.writeHead(answer.status, { ...headers, 'Content-Type': 'application/json' }).end(JSON.stringify(answer.body));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    // Answers for the next requests, in order: {status, body?}.
    answerNext(...answers) {
      script.push(...answers);
    },
    json(i) {
      return JSON.parse(requests[i].body.toString('utf8'));
    },
    close() {
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
