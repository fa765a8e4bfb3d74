// Prints a SOAP 1.1 envelope whose header is the npm `soap` package's WS-Security
// UsernameToken for the given user and password.
// Usage: node wss_header.mjs USER PASSWORD PasswordDigest|PasswordText
import soap from 'soap';

const [user, password, passwordType] = process.argv.slice(2);
const security = new soap.WSSecurity(user, password, { passwordType, hasTimeStamp: true, hasNonce: true });
process.stdout.write(
  '<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Header>' +
    security.toXML() +
    '</soapenv:Header><soapenv:Body><op/></soapenv:Body></soapenv:Envelope>',
);
